zone = "prod.example.internal"
