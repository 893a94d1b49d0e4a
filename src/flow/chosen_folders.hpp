#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/terraform_folder.hpp"

// The folders a selection's indexes chose, found again in a fresh folder list: by name when
// the list they were chosen from is known, else by index.
class ChosenFolders {
  public:
    explicit ChosenFolders(std::optional<std::vector<std::string>> chosen_from)
        : chosen_from_(std::move(chosen_from)) {}

    // The name of the folder chosen as `index`, without a message; empty when there is none.
    std::string name_of(int index, const std::vector<TerraformFolder>& folders) const;

    // The position in `folders` of the folder chosen as `index`; nothing, after an error
    // naming it, when it is gone. A folder found at another index is run by its name, after
    // a warning.
    std::optional<std::size_t> find(int index, const std::vector<TerraformFolder>& folders) const;

  private:
    std::optional<std::vector<std::string>> chosen_from_;
};
