terraform {
  backend "local" {
    path = "o5.tfstate"
  }
}
