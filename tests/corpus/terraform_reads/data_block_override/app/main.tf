data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "../old/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.network.outputs.writer
}
