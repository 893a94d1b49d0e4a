data "terraform_remote_state" "b" {
  count = 0
  backend = "local"
  config = {
    path = "../b/terraform.tfstate"
  }
}

resource "terraform_data" "state" {}

output "writer" {
  value = "a"
}
