#pragma once

#include <string>

// After Terraform was killed in a folder (the third interrupt), what to do about its lock,
// worded for the backend the folder's init recorded (.terraform/terraform.tfstate, or under
// TF_DATA_DIR): a backend that locks remotely keeps the lock, and the WARNING gives the
// force-unlock command with LOCK_ID as a placeholder and where to find the ID; a local
// backend's lock ended with the process. We never learn the ID of a lock a running Terraform
// holds.
void log_killed_advice(const std::string& folder_path);

// The backend type init recorded for the folder ("http", "s3"), empty for none (local).
std::string recorded_backend_type(const std::string& folder_path);
