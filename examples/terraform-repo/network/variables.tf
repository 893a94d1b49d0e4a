variable "network_name" {
  type    = string
  default = "demo-net"
}

variable "cidr" {
  type    = string
  default = "10.20.0.0/16"
}
