terraform {
  backend "local" {
    path = "o9.tfstate"
  }
}
