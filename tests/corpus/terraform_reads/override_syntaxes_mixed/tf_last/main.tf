resource "terraform_data" "state" {}

output "writer" {
  value = "tf_last"
}
