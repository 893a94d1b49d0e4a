check "network" {
  data "terraform_remote_state" "network" {
    backend = "local"
    config = {
      path = "../network/terraform.tfstate"
    }
  }

  assert {
    condition     = data.terraform_remote_state.network.outputs.writer == "network"
    error_message = "network is not applied"
  }
}

resource "terraform_data" "state" {}
