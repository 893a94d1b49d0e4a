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
// An INFO line written at once, also from a thread whose output is held for its folder's
// block (an answer to an interrupt, which cannot wait for the folder to end).
void log_info_now(std::string_view message);

}  // namespace platform
