terraform {
  backend "local" {
    path = "o0.tfstate"
  }
}
