data "terraform_remote_state" "b" {
  count = false ? 1 : 0
  backend = "local"
  config = {
    path = "../b/terraform.tfstate"
  }
}

resource "terraform_data" "state" {}
