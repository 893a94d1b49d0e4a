terraform {
  backend "local" {
    path = "o7.tfstate"
  }
}
