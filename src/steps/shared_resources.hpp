#pragma once

#include <mutex>

// What concurrent folders must take turns at. Uncontended in a sequential run.

// Both `terraform init` steps (validation and init): Terraform's plugin cache directory is
// not safe for concurrent use.
std::mutex& terraform_init_lock();

// The site's DNS tool: a program of unknown concurrency safety.
std::mutex& dns_tool_lock();
