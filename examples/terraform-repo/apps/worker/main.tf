# Takes a few seconds to apply, so the progress line has something to show.
resource "terraform_data" "worker" {
  input = "worker-01"

  provisioner "local-exec" {
    command = "exec sleep 3"
  }
}
