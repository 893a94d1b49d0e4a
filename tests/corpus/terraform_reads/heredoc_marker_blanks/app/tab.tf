data "terraform_remote_state" "tab" {
  backend = "local"
  config = {
    path = "../tab/seen.tfstate"
  }
}

output "tab" {
  value = data.terraform_remote_state.tab.outputs.writer
}
