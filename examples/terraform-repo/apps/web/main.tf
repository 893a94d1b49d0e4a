resource "terraform_data" "web" {
  input = "web-01"

  provisioner "local-exec" {
    command = "echo provisioning ${self.input}"
  }
}

output "host" {
  value = terraform_data.web.output
}
