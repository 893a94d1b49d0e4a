terraform {
  backend "local" {
    path = "o1.tfstate"
  }
}
