// The folder selection menu: the dialog path with an injected dialog, and the numbered text
// menu with a scripted standard input.
#include "ui/folder_menu.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/signals/interrupt.hpp"
#include "platform/terminal/logging.hpp"
#include "support/log_text.hpp"
#include "support/stdio_redirect.hpp"
#include "ui/dialog.hpp"

namespace {

using test_support::CapturedFd;
using test_support::log_lines;
using test_support::ScriptedStdin;
using Lines = std::vector<std::string>;

// The position in this list is what a selection holds: 0 for net, 1 for app, 2 for env/prod.
std::vector<TerraformFolder> three_folders() {
    return {{"/w/repo/net", "net", {"a.tf", "b.tfvars"}},
            {"/w/repo/app", "app", {"main.tf"}},
            {"/w/repo/env/prod", "env/prod", {"main.tf", "prod.tfvars"}}};
}

// A dialog that records what it was asked to show and answers as told.
class ScriptedDialogs final : public ui::Dialogs {
  public:
    std::function<Expected<std::optional<std::vector<std::string>>>()> answer;
    int calls = 0;
    bool usable = true;
    bool available() const override { return usable; }
    std::string title, text;
    std::vector<ui::DialogEntry> entries;
    std::optional<ui::DialogStyle> style;

    Expected<std::optional<std::vector<std::string>>> checklist(
        const std::string& title_, const std::string& text_,
        const std::vector<ui::DialogEntry>& entries_,
        const std::optional<ui::DialogStyle>& style_) override {
        ++calls;
        title = title_;
        text = text_;
        entries = entries_;
        style = style_;
        return answer();
    }
    Expected<std::optional<std::string>> radiolist(const std::string&, const std::string&,
                                                   const std::vector<ui::DialogEntry>&,
                                                   const std::optional<ui::DialogStyle>&) override {
        throw std::logic_error("the folder menu shows no radio list");
    }
};

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setup_logging();
        platform::clear_interrupt();
    }

    ScriptedDialogs dialogs;
};

// The parentheses matter: they give 60 equals signs, while braces would make a two-character
// string from the character with code 60 and '='.
const std::string kRule(60, '=');
// Ends without a line break, so in captured output the next message follows on the same line;
// typed input is not echoed there.
const std::string kPrompt = "Select folder to run Terraform plan (0 to cancel): ";

// The whole listing as written before the first prompt. Entries are numbered from 1, because 0 is
// taken by the cancel line, so a typed number is one more than the position it selects.
std::string listing_of_three() {
    return "\n" + kRule + "\nTERRAFORM FOLDERS AVAILABLE\n" + kRule +
           "\n1. net\n   Files: a.tf, b.tfvars\n\n"
           "2. app\n   Files: main.tf\n\n"
           "3. env/prod\n   Files: main.tf, prod.tfvars\n\n"
           "0. Cancel operation\n" +
           kRule + "\n";
}

TEST_F(MenuTest, DialogShowsEveryFolderAndACancelEntryInTheFolderStyle) {
    dialogs.answer = [] { return std::vector<std::string>{}; };
    choose_folders(dialogs, three_folders());

    EXPECT_EQ(dialogs.title, "Terraform Folder Selection");
    EXPECT_EQ(dialogs.text, "Select which Terraform folder to run:");
    ASSERT_EQ(dialogs.entries.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"0", "net (a.tf, b.tfvars)"},
        {"1", "app (main.tf)"},
        {"2", "env/prod (main.tf, prod.tfvars)"},
        {"cancel", "Cancel operation"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs.entries[i].value, expected[i].first);
        EXPECT_EQ(dialogs.entries[i].label, expected[i].second);
    }
    ASSERT_TRUE(dialogs.style.has_value());
    EXPECT_EQ(dialogs.style->dialog_bg, "#88ff88");
    EXPECT_EQ(dialogs.style->dialog_fg, "");
    EXPECT_EQ(dialogs.style->frame_label_bg, "#ffffff");
    EXPECT_EQ(dialogs.style->frame_label_fg, "#000000");
    EXPECT_EQ(dialogs.style->body_bg, "#000000");
    EXPECT_EQ(dialogs.style->body_fg, "#ffffff");
    EXPECT_EQ(dialogs.style->shadow_bg, "#000000");
    EXPECT_EQ(dialogs.style->shadow_fg, "");
}

TEST_F(MenuTest, DialogAnswersBecomeSelections) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> ticked;
        FolderSelection expected;
    };
    const std::vector<Case> cases = {
        {"three ticked", std::vector<std::string>{"0", "1", "2"}, std::vector<int>{0, 1, 2}},
        {"dialog order handed on", std::vector<std::string>{"2", "0"}, std::vector<int>{2, 0}},
        {"nothing ticked is an empty selection", std::vector<std::string>{}, std::vector<int>{}},
        {"dismissed", std::nullopt, std::nullopt},
        {"cancel ticked beside folders", std::vector<std::string>{"0", "cancel", "2"},
         std::nullopt},
        {"cancel ticked alone", std::vector<std::string>{"cancel"}, std::nullopt},
    };
    for (const auto& c : cases) {
        dialogs.answer = [&] { return c.ticked; };
        CapturedFd out(STDOUT_FILENO);
        EXPECT_EQ(choose_folders(dialogs, three_folders()), c.expected) << c.name;
        EXPECT_EQ(out.text(), "") << c.name << ": no text menu after a dialog answer";
    }
}

TEST_F(MenuTest, DialogFailureFallsBackToTheTextMenu) {
    dialogs.answer = []() -> Expected<std::optional<std::vector<std::string>>> {
        return error(ErrorKind::kFailed, "standard input is not a terminal");
    };
    ScriptedStdin in("2\n");
    CapturedFd err(STDERR_FILENO);
    CapturedFd out(STDOUT_FILENO);
    EXPECT_EQ(choose_folders(dialogs, three_folders()), (std::vector<int>{1}));
    EXPECT_EQ(log_lines(err.text()),
              (Lines{"ERROR - Error in ncurses menu: standard input is not a terminal",
                     "INFO - Falling back to basic input method"}));
    EXPECT_EQ(out.text(), listing_of_three() + kPrompt);
}

TEST_F(MenuTest, FacilityUnavailableGoesStraightToTheTextMenu) {
    dialogs.usable = false;
    ScriptedStdin in("3\n");
    CapturedFd err(STDERR_FILENO);
    CapturedFd out(STDOUT_FILENO);
    EXPECT_EQ(choose_folders(dialogs, three_folders()), (std::vector<int>{2}));
    EXPECT_EQ(dialogs.calls, 0);
    EXPECT_EQ(log_lines(err.text()),
              Lines{"ERROR - ncurses not available, falling back to basic input"});
    EXPECT_EQ(out.text(), listing_of_three() + kPrompt);
}

TEST_F(MenuTest, InterruptInTheDialogReachesTheCaller) {
    dialogs.answer = []() -> Expected<std::optional<std::vector<std::string>>> {
        throw platform::Interrupted{};
    };
    CapturedFd out(STDOUT_FILENO);
    EXPECT_THROW(choose_folders(dialogs, three_folders()), platform::Interrupted);
    EXPECT_EQ(out.text(), "") << "Ctrl-C in the dialog is no reason for the text menu";
}

TEST_F(MenuTest, EmptyFolderListIsCancelledWithoutAnyMenu) {
    CapturedFd err(STDERR_FILENO);
    CapturedFd out(STDOUT_FILENO);
    EXPECT_EQ(choose_folders(dialogs, {}), std::nullopt);
    EXPECT_EQ(dialogs.calls, 0);
    EXPECT_EQ(log_lines(err.text()), Lines{"ERROR - No Terraform folders found in repository"});
    EXPECT_EQ(out.text(), "");
}

// Blanks around a number are ignored, but "2a" is refused as a whole rather than read as 2. A
// number outside 1 to 3 gets a different message from text that is no number. The refused cases
// expect nullopt only because their second answer is 0.
TEST_F(MenuTest, TextMenuAnswers) {
    const std::string between = "Please enter a number between 1 and 3\n";
    const std::string invalid = "Please enter a valid number\n";
    struct Case {
        std::string typed;
        FolderSelection expected;
        std::string message;  // written before the prompt comes again
    };
    // One answer of each kind; what every answer means is tested on its own.
    const std::vector<Case> cases = {
        {"  2  ", std::vector<int>{1}, ""},
        {"0", std::nullopt, ""},
        {"4", std::nullopt, between},
        {"2a", std::nullopt, invalid},
    };
    for (const auto& c : cases) {
        // A case that asks again is answered with 0 the second time.
        ScriptedStdin in(c.typed + "\n" + (c.message.empty() ? "" : "0\n"));
        CapturedFd out(STDOUT_FILENO);
        EXPECT_EQ(text_folder_menu(three_folders()), c.expected) << "typed: " << c.typed;
        // Only the prompt is repeated after a refused answer; the listing is written once.
        const std::string expected_tail =
            c.message.empty() ? kPrompt : kPrompt + c.message + kPrompt;
        EXPECT_EQ(out.text(), listing_of_three() + expected_tail) << "typed: " << c.typed;
    }
}

TEST_F(MenuTest, TextMenuListsOneFolderWithItsFiles) {
    ScriptedStdin in("1\n");
    CapturedFd out(STDOUT_FILENO);
    EXPECT_EQ(text_folder_menu({{"/w/repo/net", "net", {"a.tf", "b.tfvars"}}}),
              (std::vector<int>{0}));
    // The match runs from the line break before the entry to the cancel line, so it also proves
    // that no second entry stands between them.
    EXPECT_NE(out.text().find("\n1. net\n   Files: a.tf, b.tfvars\n\n0. Cancel operation\n"),
              std::string::npos)
        << out.text();
}

// Input ends before any answer, after a refused line, or right after "5" with no line break. That
// last one is still judged as an answer, and only the next read meets the end of input.
TEST_F(MenuTest, EndOfInputAtThePromptCancelsWithoutLooping) {
    for (const std::string script : {"", "x\n", "5"}) {
        ScriptedStdin in(script);
        CapturedFd out(STDOUT_FILENO);
        EXPECT_EQ(text_folder_menu(three_folders()), std::nullopt) << script;
        const std::string text = out.text();
        const std::string after_listing = text.substr(listing_of_three().size());
        const std::string message = script.empty()    ? ""
                                    : script == "x\n" ? "Please enter a valid number\n"
                                                      : "Please enter a number between 1 and 3\n";
        // The closing line break finishes the prompt's line, where an operator's Enter would have
        // done so.
        const std::string expected =
            script.empty() ? kPrompt + "\n" : kPrompt + message + kPrompt + "\n";
        EXPECT_EQ(after_listing, expected) << "script: " << script;
    }
}

TEST_F(MenuTest, CtrlCAtThePromptCancelsTheMenu) {
    // Without a handler the default action of SIGINT would end the whole test program as soon as
    // the signal is let through.
    platform::install_interrupt_handler();
    // The prompt waits on a standard input that stays open and empty; a real SIGINT ends it.
    // Sent before the menu starts, it waits, blocked, for the prompt.
    ScriptedStdin in("", /*keep_open=*/true);
    CapturedFd out(STDOUT_FILENO);
    kill(getpid(), SIGINT);
    const FolderSelection result = text_folder_menu(three_folders());
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(out.text(), listing_of_three() + kPrompt + "\nOperation cancelled by user\n");
    EXPECT_FALSE(platform::interrupt_pending()) << "the menu handled this Ctrl-C itself";
}

TEST_F(MenuTest, CtrlCAfterAWrongAnswerStillCancels) {
    platform::install_interrupt_handler();
    // 7 is refused, and because the input stays open the second prompt waits instead of meeting
    // the end of input. Only the interrupt can then end the menu.
    ScriptedStdin in("7\n", /*keep_open=*/true);
    CapturedFd out(STDOUT_FILENO);
    FolderSelection result;
    {
        // Tied to the message, so the signal belongs to the time after the refusal, not to the
        // first prompt. The block ends the object before the output is compared.
        const test_support::SigintOnceShown sigint(out, "Please enter a number between 1 and 3\n");
        result = text_folder_menu(three_folders());
    }
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(out.text(), listing_of_three() + kPrompt + "Please enter a number between 1 and 3\n" +
                              kPrompt + "\nOperation cancelled by user\n");
}

TEST_F(MenuTest, ReadErrorsAskAgainButAPersistentOneEndsTheMenu) {
    // A directory as standard input: every read fails with EISDIR.
    const int directory = open("/", O_RDONLY | O_DIRECTORY);
    // Stops the test if the open failed, since there would be no descriptor to put in place of
    // standard input.
    ASSERT_GE(directory, 0);
    test_support::FdSwap in(STDIN_FILENO, directory);
    CapturedFd out(STDOUT_FILENO);
    EXPECT_THROW(text_folder_menu(three_folders()), std::system_error);
    const std::string line = "Invalid input: cannot read standard input: Is a directory\n";
    // Three failed reads in a row are each reported after their own prompt; the third then throws
    // instead of asking a fourth time, so a lasting error cannot loop forever.
    EXPECT_EQ(out.text(), listing_of_three() + kPrompt + line + kPrompt + line + kPrompt + line);
}

}  // namespace
