terraform {
  backend "local" {
    path = "o8.tfstate"
  }
}
