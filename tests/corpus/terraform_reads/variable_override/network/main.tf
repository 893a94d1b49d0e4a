resource "terraform_data" "state" {}

output "writer" {
  value = "network"
}
