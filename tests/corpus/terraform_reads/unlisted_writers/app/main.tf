data "terraform_remote_state" "top" {
  backend = "local"
  config = {
    path = "../terraform.tfstate"
  }
}

data "terraform_remote_state" "jsononly" {
  backend = "local"
  config = {
    path = "../jsononly/terraform.tfstate"
  }
}

output "writers" {
  value = [data.terraform_remote_state.top.outputs.writer, data.terraform_remote_state.jsononly.outputs.writer]
}
