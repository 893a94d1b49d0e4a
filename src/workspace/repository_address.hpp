#pragma once

#include <string_view>

// Whether two repository addresses name the same repository, as far as their text and the
// local file system tell: a trailing "/" and ".git" do not count, nor do the credentials in
// an address (a rotated token is the same repository). Local paths are compared as the
// directories they name; a relative one is taken from the current directory, as git does.
bool same_repository(std::string_view configured, std::string_view recorded);
