#pragma once

#include <string>
#include <string_view>

// "https://user:secret@host/repo.git" -> "https://user:***@host/repo.git". A token given
// alone as the user of an http(s) address is masked as well ("https://***@host/...").
// Any other text is returned unchanged.
std::string mask_url_secret(std::string_view url);

// The secret that mask_url_secret hides (empty when there is none).
std::string url_secret(std::string_view url);

// Replaces every occurrence of the URL's secret in text (git may repeat the address).
std::string mask_secret_in(std::string_view text, std::string_view url);
