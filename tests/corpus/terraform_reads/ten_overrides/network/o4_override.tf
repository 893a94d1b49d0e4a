terraform {
  backend "local" {
    path = "o4.tfstate"
  }
}
