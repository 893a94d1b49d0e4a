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
  value = "tab"
}

terraform {
  backend "local" {
    path = "seen.tfstate"
  }
}
