data "terraform_remote_state" "network" {
  config = {
    path = "../network/terraform.tfstate"
  }
}
