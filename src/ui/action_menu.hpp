#pragma once

#include <optional>
#include <string>

#include "ui/dialog.hpp"

// Choosing the action when no action flag was given.
enum class ActionChoice { kApply, kApplyWithParallelism, kDestroy, kPlanOnly };

// The radio-list dialog, or the numbered text menu where no dialog can be shown (over a
// pipe, in CI). Nothing when cancelled.
std::optional<ActionChoice> choose_action(ui::Dialogs& dialogs);

// The numbered text menu alone.
std::optional<ActionChoice> text_action_menu();

// "Enter parallelism value (default 10): ", the answer taken exactly as typed (Terraform
// judges it); empty means the default. Nothing at the end of input, as the menus answer.
std::optional<std::string> ask_parallelism();
