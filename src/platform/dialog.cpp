/*
 * Supplies the process-wide dialog object as a placeholder: callers get a usable reference, but
 * asking it for either kind of list throws std::runtime_error before anything is drawn.
 */
#include "platform/dialog.hpp"

#include <stdexcept>

namespace platform {
namespace {

// Replaced by the ncurses dialogs.
class UnbuiltDialogs final : public Dialogs {
  public:
    std::optional<std::vector<std::string>> checklist(const std::string&, const std::string&,
                                                      const std::vector<DialogEntry>&,
                                                      const std::optional<DialogStyle>&) override {
        throw std::runtime_error("dialogs are not built yet");
    }
    std::optional<std::string> radiolist(const std::string&, const std::string&,
                                         const std::vector<DialogEntry>&,
                                         const std::optional<DialogStyle>&) override {
        throw std::runtime_error("dialogs are not built yet");
    }
};

}  // namespace

Dialogs& terminal_dialogs() {
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // until static objects are destroyed at exit.
    static UnbuiltDialogs dialogs;
    return dialogs;
}

}  // namespace platform
