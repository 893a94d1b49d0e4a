locals {
  note = <<EOF
backend "local" {
}
EOF 
}

resource "terraform_data" "state" {
  input = local.note
}

output "writer" {
  value = "space"
}

terraform {
  backend "local" {
    path = "seen.tfstate"
  }
}
