variable "writer" {
  default = "network"
}
