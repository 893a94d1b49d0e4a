terraform {
  backend "gcs" {
    prefix = "terraform/apps/web"
  }
}

variable "tf_state_bucket" {
  type = string
}

data "terraform_remote_state" "network" {
  backend   = "gcs"
  workspace = terraform.workspace
  config = {
    bucket = var.tf_state_bucket
    prefix = "/terraform/network"
  }
}

data "terraform_remote_state" "gke" {
  backend   = "gcs"
  workspace = "${terraform.workspace}"
  config = {
    bucket = "${var.tf_state_bucket}"
    prefix = "terraform/gke"
  }
}
