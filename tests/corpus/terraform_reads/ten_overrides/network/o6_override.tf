terraform {
  backend "local" {
    path = "o6.tfstate"
  }
}
