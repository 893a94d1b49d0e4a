# A stand-in network: terraform_data keeps its input in state, no provider needed.
resource "terraform_data" "vpc" {
  input = {
    name = var.network_name
    cidr = var.cidr
  }
}
