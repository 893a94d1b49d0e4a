#pragma once

#include <optional>
#include <string>

// The "h1:" hash Terraform locks for an unpacked provider package: SHA-256 over the sorted
// lines "<sha256 hex>  <relative path>\n" of every file under the directory (links followed
// where they name files), base64. Nothing when a file cannot be read.
//
// Packages are large and one run asks about the same ones again and again, so a hash is kept
// for the run and used again while the package's files keep their size, time and inode.
std::optional<std::string> provider_package_hash(const std::string& package_dir);
