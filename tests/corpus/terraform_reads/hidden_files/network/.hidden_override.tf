terraform {
  backend "local" {
    path = "hidden.tfstate"
  }
}
