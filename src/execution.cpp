// The Terraform steps.
#include <stdexcept>

#include "runner.hpp"

// Throws std::logic_error rather than returning false, so no caller can take the outcome for a
// check that ran and found Terraform absent.
bool TerraformRunner::check_terraform_installed() {
    throw std::logic_error("not built yet");
}
bool TerraformRunner::validate_terraform_files(const std::string&) {
    throw std::logic_error("not built yet");
}
bool TerraformRunner::run_terraform_init(const std::string&) {
    throw std::logic_error("not built yet");
}
bool TerraformRunner::run_terraform_plan(const std::string&, const std::optional<std::string>&) {
    throw std::logic_error("not built yet");
}
// Leaves by exception whatever the arguments, so code placed after a call to it is not reached.
bool TerraformRunner::run_terraform_apply(const std::string&, const std::optional<std::string>&,
                                          bool, const std::string&) {
    throw std::logic_error("not built yet");
}
bool TerraformRunner::run_terraform_destroy(const std::string&, const std::optional<std::string>&,
                                            bool) {
    throw std::logic_error("not built yet");
}
// Returns at once without reading the flag, so a thread given this as its body ends immediately.
void TerraformRunner::_print_progress(double, const std::string&, const std::atomic<bool>&) {}
