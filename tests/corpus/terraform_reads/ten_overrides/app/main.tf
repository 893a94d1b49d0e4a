data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "../network/o9.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.network.outputs.writer
}
