module "reader" {
  source    = "../modules/reader"
  state_dir = "../network"
}

output "writer" {
  value = module.reader.writer
}
