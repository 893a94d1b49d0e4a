terraform {
  backend "local" {
    path = "o3.tfstate"
  }
}
