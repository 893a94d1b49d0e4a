data "terraform_remote_state" "json_last" {
  backend = "local"
  config = {
    path = "../json_last/b.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.json_last.outputs.writer
}
