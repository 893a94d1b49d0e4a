#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/digest_key.hpp"
#include "model/terraform_settings.hpp"
#include "steps/terraform_command.hpp"

// What a run does after each selected folder's plan. kNone: the action menu was cancelled,
// so the plans run and nothing changes.
enum class Action { kNone, kApply, kDestroy, kPlanOnly };

// "apply", "destroy", "plan_only" or "none": the report's words.
std::string_view action_word(Action action);

// Where the run's environment settings came from, for the per-folder line and the report:
// "--backend-config", "BACKEND_CONFIG from .env", "TF_WORKSPACE from the environment", ...;
// empty when nothing gave them.
struct EnvironmentOrigins {
    std::string backend_configs{};
    std::string tfvars_files{};
    std::string workspace{};
};

// One run of the selected folders, as the front end asks for it.
struct RunRequest {
    // Zero-based indexes, in run order.
    std::vector<int> folder_indexes{};
    // The names of the folder list the indexes were chosen from. The run then finds each
    // chosen folder by name in the fresh list, so a tree that changed in between never runs
    // another folder than the one chosen. Absent: the indexes refer to the fresh list.
    std::optional<std::vector<std::string>> chosen_from{};
    // Absent: asked at the action menu.
    std::optional<Action> action{};
    std::optional<std::string> vars_file{};
    bool auto_approve = false;
    bool confirm = false;  // each plan is reviewed, and exactly it applied
    // Every plan first, then one question for the whole run (--review); with an approved
    // digest, no question: the plans are applied only when they are what was approved.
    bool review = false;
    std::optional<std::string> approve_digest{};
    // The key of the change sets' fingerprints, for a reviewed run.
    std::optional<changes::DigestKey> digest_key{};
    int jobs = 1;  // up to this many folders at once
    // The selection gains, transitively, the folders its folders need (destroy: the folders
    // that need them).
    bool include_dependencies = false;
    // --backend-config values (files or KEY=VALUE) and --tfvars files, as given, in order;
    // each relative file is looked up for each folder, up to the clone's root.
    std::vector<std::string> backend_configs{};
    std::vector<std::string> tfvars_files{};
    // Terraform's workspace (TF_WORKSPACE), which state addresses carry.
    std::string workspace = "default";
    bool create_workspace = false;  // a workspace that does not exist is made, not refused
    EnvironmentOrigins origins{};
};

// What every selected folder does, once the action is settled.
struct RunSettings {
    Action action = Action::kNone;
    std::optional<std::string> vars_file{};
    bool auto_approve = false;
    bool confirm = false;
    bool review = false;
    std::optional<std::string> approve_digest{};
    // A reviewed run reads each saved plan into a change set fingerprinted with this key.
    std::optional<changes::DigestKey> digest_key{};
    std::string parallelism = kDefaultParallelism;
    std::vector<std::string> backend_configs{};
    std::vector<std::string> tfvars_files{};
    std::string clone_root{};  // where the lookup of those files stops
    std::string workspace = "default";
    bool create_workspace = false;
    EnvironmentOrigins origins{};
    bool colour = true;  // the run's RunConfig::colour
    // What every Terraform command is told: the run's RunConfig::terraform.
    TerraformSettings terraform{};
};
