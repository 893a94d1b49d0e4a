resource "terraform_data" "alerts" {
  input = ["disk", "cpu", "memory"]
}
