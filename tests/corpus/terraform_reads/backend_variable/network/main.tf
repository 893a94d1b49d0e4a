variable "path" {
  default = "network.tfstate"
}

terraform {
  backend "local" {
    path = var.path
  }
}

resource "terraform_data" "state" {}
