#pragma once
// Terraform for the step tests without a process: each command a step runs is recorded as the
// fake program on PATH would record it (its arguments, the directory it would start in, the
// TF_INPUT it would see, what it is fed) and answered from the fixture's fields, by the clock
// the step reads.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/process.hpp"
#include "steps/step_seams.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_command_runner.hpp"
#include "support/files.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace step_test {

// One command as the program would have seen it.
struct TerraformCall {
    std::vector<std::string> argv;
    // The physical directory it starts in: the step's folder, or our current directory.
    std::string cwd;
    // "init 0": its first argument and the TF_INPUT of its environment ("unset" when none).
    std::string tf_input;
    // What it is fed; absent when it reads the operator's standard input.
    std::optional<std::string> stdin_text;
};

class ScriptedTerraformTest : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = scratch_ / "stack";
        test_support::write_file(std::filesystem::path(folder_) / "main.tf", "");
    }

    // What Terraform answers: a result with these texts and status (standard output left out
    // where the step does not read it), or CommandNotFound when `missing_`. A `-out=FILE` argument
    // gets `saved_plan_` written there when it is set. Each command takes `takes_` seconds by the
    // clock.
    std::string out_;
    std::string err_;
    int exit_ = 0;
    bool missing_ = false;
    std::optional<std::string> saved_plan_;
    double takes_ = 0;

    // The seams of every step under test: these commands and this clock.
    StepSeams seams(std::optional<bool> terminal_output = std::nullopt) {
        return {.commands = &terraform_, .clock = &clock_, .terminal_output = terminal_output};
    }

    bool terraform_ran() const { return !calls_.empty(); }
    const TerraformCall& last_call() const {
        if (calls_.empty()) throw std::logic_error("Terraform was not run");
        return calls_.back();
    }
    std::vector<std::string> recorded_argv() const { return last_call().argv; }
    // "terraform init -backend=false": each call's arguments on one line.
    std::vector<std::string> call_lines() const {
        std::vector<std::string> lines;
        for (const TerraformCall& call : calls_) {
            std::string line;
            for (const std::string& argument : call.argv)
                line += (line.empty() ? "" : " ") + argument;
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> tf_inputs() const {
        std::vector<std::string> lines;
        for (const TerraformCall& call : calls_) lines.push_back(call.tf_input);
        return lines;
    }

    test_support::TempDir scratch_;
    test_support::ScopedEnv env_;
    std::string folder_;
    test_support::FakeClock clock_;
    std::vector<TerraformCall> calls_;
    test_support::FakeCommandRunner terraform_{
        [this](const std::vector<std::string>& argv, const platform::CommandOptions& options) {
            return answer(argv, options);
        }};

  private:
    platform::CommandResult answer(const std::vector<std::string>& argv,
                                   const platform::CommandOptions& options) {
        if (missing_) throw platform::CommandNotFound(argv.front());
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path start = options.working_dir.value_or(fs::current_path().string());
        fs::path cwd = fs::canonical(start, error);
        if (error) cwd = start;
        calls_.push_back({argv, cwd.string(),
                          (argv.size() > 1 ? argv[1] : std::string()) + " " +
                              environment_value(options, "TF_INPUT").value_or("unset"),
                          options.stdin_text});
        if (saved_plan_) {
            for (const std::string& argument : argv) {
                if (argument.starts_with("-out="))
                    std::ofstream(cwd / argument.substr(5)) << *saved_plan_;
            }
        }
        clock_.advance(takes_);
        // Standard output nobody reads, or written to a file of the caller's, is never kept.
        const bool unread = options.ignore_stdout || options.stdout_fd >= 0;
        return test_support::command_result(exit_, unread ? std::string() : out_, err_);
    }

    // What the command's environment holds for `name`: ours, with the step's entries over it.
    static std::optional<std::string> environment_value(const platform::CommandOptions& options,
                                                        const std::string& name) {
        std::optional<std::string> value;
        if (const char* ours = getenv(name.c_str())) value = ours;
        for (const std::string& entry : options.extra_environment) {
            if (entry.starts_with(name + "=")) value = entry.substr(name.size() + 1);
        }
        return value;
    }
};

}  // namespace step_test
