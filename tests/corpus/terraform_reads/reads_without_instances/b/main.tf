data "terraform_remote_state" "a" {
  backend = "local"
  config = {
    path = "../a/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.a.outputs.writer
}
