// Shows the folder menu or the radio-list dialog on a fixture list and prints what came
// back, so that the terminal suites can see the result of a real dialog.
//
//   dialog_driver menu NAME=FILE,FILE ...   the folder menu over these folders
//   dialog_driver menu --generate COUNT     the folder menu over folder-001 ... folder-COUNT
//   dialog_driver radio                     the action dialog's radio list
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/signals/interrupt.hpp"
#include "platform/terminal/console.hpp"
#include "platform/terminal/logging.hpp"
#include "ui/dialog.hpp"
#include "ui/folder_menu.hpp"

namespace {

std::vector<TerraformFolder> folders_from(int argc, char** argv) {
    std::vector<TerraformFolder> folders;
    if (argc == 4 && std::string(argv[2]) == "--generate") {
        const int count = std::stoi(argv[3]);
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "folder-%03d", i);
            folders.push_back({std::string("/repo/") + name, name, {"main.tf"}});
        }
        return folders;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        TerraformFolder folder{
            "/repo/" + argument.substr(0, equals), argument.substr(0, equals), {}};
        std::string files = argument.substr(equals + 1);
        for (std::size_t start = 0; start <= files.size();) {
            const auto comma = files.find(',', start);
            folder.terraform_files.push_back(files.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        folders.push_back(folder);
    }
    return folders;
}

int run(int argc, char** argv, bool dialogs_available) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "menu") {
        const FolderSelection selection =
            choose_folders(ui::terminal_dialogs(dialogs_available), folders_from(argc, argv));
        if (!selection) {
            platform::write_line("result: cancelled");
            return 0;
        }
        std::string line = "result: selection [";
        for (std::size_t i = 0; i < selection->size(); ++i) {
            line += (i > 0 ? " " : "") + std::to_string((*selection)[i]);
        }
        platform::write_line(line + "]");
        return 0;
    }
    if (mode == "radio") {
        const std::vector<ui::DialogEntry> actions = {{"apply", "apply"},
                                                      {"apply_p", "apply with paralel"},
                                                      {"destroy", "destroy"},
                                                      {"plan_only", "plan only"}};
        const auto chosen = ui::terminal_dialogs().radiolist(
            "Select one service", "Choose a service:", actions, std::nullopt);
        if (!chosen) {
            platform::write_line("result: error: " + chosen.error().message);
            return 1;
        }
        platform::write_line(*chosen ? "result: chosen " + **chosen : "result: dismissed");
        return 0;
    }
    std::fputs("usage: dialog_driver menu NAME=FILES... | menu --generate COUNT | radio\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const ui::DialogAvailability dialogs = ui::detect_dialog_availability();
    if (!dialogs.notice.empty()) platform::write_line(dialogs.notice);
    platform::setup_logging();
    platform::install_interrupt_handler();
    try {
        return run(argc, argv, dialogs.available);
    } catch (const platform::Interrupted&) {
        platform::write_line("result: interrupted");
        return 1;
    } catch (const std::exception& error) {
        platform::write_line(std::string("result: error: ") + error.what());
        return 1;
    }
}
