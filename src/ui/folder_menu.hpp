#pragma once

#include <vector>

#include "model/terraform_folder.hpp"
#include "ui/dialog.hpp"

// Choosing folders at the terminal.

// The checkbox dialog over the folders (any number ticked, in list order), or the numbered
// text menu where no dialog can be shown. Nothing when cancelled.
FolderSelection choose_folders(ui::Dialogs& dialogs, const std::vector<TerraformFolder>& folders);

// The numbered text menu: one folder, or nothing when cancelled (0, the end of input, or the
// operator's Ctrl-C at the prompt).
FolderSelection text_folder_menu(const std::vector<TerraformFolder>& folders);
