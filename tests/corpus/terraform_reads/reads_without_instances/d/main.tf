data "terraform_remote_state" "b" {
  for_each = {}
  backend = "local"
  config = {
    path = "../b/terraform.tfstate"
  }
}

resource "terraform_data" "state" {}
