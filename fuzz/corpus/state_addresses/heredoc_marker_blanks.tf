locals {
  a = <<EOF
backend "local" {
EOF 
  b = <<-EOT
    }
    EOT	
  c = <<EOF
x
 EOF 
  d = <<EOF
EOF;
EOF
}
terraform {
  backend "local" {
    path = "seen.tfstate"
  }
}
