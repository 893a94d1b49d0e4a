output "network" {
  value = terraform_data.vpc.output
}
