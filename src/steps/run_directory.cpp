/*
 * Keeps one process-wide directory string for the steps; an empty argument is stored as ".".
 */
#include "steps/run_directory.hpp"

namespace {

std::string& stored() {
    static std::string directory = ".";
    return directory;
}

}  // namespace

void set_run_directory(std::string directory) {
    stored() = directory.empty() ? std::string(".") : std::move(directory);
}

const std::string& run_directory() {
    return stored();
}
