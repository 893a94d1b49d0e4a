#pragma once

#include <spdlog/spdlog.h>

#include <string_view>

namespace platform {

// Sets up the one logger: threshold INFO, standard error, lines such as
// "2024-03-05 14:07:09,042 - WARNING - message".
void setup_logging();

// Messages are passed as data, never as format strings: they carry outside text.
void log_info(std::string_view message);
void log_warning(std::string_view message);
void log_error(std::string_view message);

}  // namespace platform
