terraform {
  backend "local" {
    path = "o2.tfstate"
  }
}
