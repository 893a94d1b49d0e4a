resource "terraform_data" "state" {}

output "writer" {
  value = "json_last"
}
