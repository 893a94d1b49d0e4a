data "terraform_remote_state" "tf_last" {
  backend = "local"
  config = {
    path = "../tf_last/b.tfstate"
  }
}

output "tf_last" {
  value = data.terraform_remote_state.tf_last.outputs.writer
}
