#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.hpp"

// The bodies of apply and destroy, shared by the plain steps and by reviewed runs, which
// apply a saved plan. `arguments` is called once the step has begun (for apply after its
// ticker started). Each logs exactly the messages of its step and answers true on success.
bool apply_with_progress(const std::string& folder_path,
                         const std::function<std::vector<std::string>()>& arguments,
                         const platform::CommandOptions& options);
bool timed_destroy(const std::string& folder_path,
                   const std::function<std::vector<std::string>()>& arguments,
                   const platform::CommandOptions& options);
