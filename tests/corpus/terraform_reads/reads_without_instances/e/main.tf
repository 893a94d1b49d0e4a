data "terraform_remote_state" "b" {
  count = 1
  backend = "local"
  config = {
    path = "../b/terraform.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.b[0].outputs.writer
}
