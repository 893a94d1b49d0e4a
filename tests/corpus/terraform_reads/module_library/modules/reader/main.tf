variable "state_dir" {}

data "terraform_remote_state" "network" {
  backend = "local"
  config = {
    path = "${var.state_dir}/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.network.outputs.writer
}
