// The folder run flow.
#include "runner.hpp"

#include <stdexcept>

bool TerraformRunner::run_selected_folder(const std::vector<int>&, bool, bool, bool,
                                          const std::optional<std::string>&, bool) {
    throw std::logic_error("folder run flow not built yet");
}
