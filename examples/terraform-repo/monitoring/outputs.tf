output "alerts" {
  value = terraform_data.alerts.output
}
