data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "../network/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.network.outputs.writer
}
