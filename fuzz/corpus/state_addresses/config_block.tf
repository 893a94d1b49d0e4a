terraform {
  backend "s3" {
    bucket = "acme-state"
    key    = "app/terraform.tfstate"
    region = "eu-west-1"
  }
}

variable "state_bucket" {
  default = "acme-state"
}

data "terraform_remote_state" "network" {
  backend = "s3"
  config {
    bucket = "${var.state_bucket}"
    key    = "network/terraform.tfstate"
  }
}

data "terraform_remote_state" "dns" {
  backend = "s3"
  config {
    bucket = "${var.state_bucket}"
    key    = "dns/terraform.tfstate"
  }
}
