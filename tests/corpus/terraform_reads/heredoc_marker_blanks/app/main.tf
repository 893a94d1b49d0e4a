data "terraform_remote_state" "space" {
  backend = "local"
  config = {
    path = "../space/seen.tfstate"
  }
}

output "writer" {
  value = data.terraform_remote_state.space.outputs.writer
}
