variable "writer" {
  default = "old"
}

data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "../${var.writer}/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.network.outputs.writer
}
