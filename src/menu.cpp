// The folder selection menus.
#include <stdexcept>

#include "runner.hpp"

FolderSelection TerraformRunner::display_menu_dialog(const std::vector<TerraformFolder>&) {
    throw std::logic_error("folder menu not built yet");
}

FolderSelection TerraformRunner::_fallback_menu(const std::vector<TerraformFolder>&) {
    throw std::logic_error("folder menu not built yet");
}
