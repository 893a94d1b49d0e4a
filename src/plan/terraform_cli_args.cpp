/*
 * Turns Terraform's environment arguments into words and picks flag values out of a word list. The
 * environment reader passes each variable's text through the splitter and joins the results in
 * order; the flag lookup works on any such list and keeps repeated flags.
 */
#include "plan/terraform_cli_args.hpp"

#include <cstdlib>

std::vector<std::string> split_cli_args(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // Tracks whether a word has begun, apart from its text, so that a quoted empty argument ('')
    // still yields an empty word while a run of blanks yields none.
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\\' && i + 1 < text.size() && quote != '\'') {
            word += text[++i];
            in_word = true;
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> flag_values(const std::vector<std::string>& args, std::string_view name) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (!arg.starts_with("-")) continue;
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        if (!arg.starts_with(name)) continue;
        arg.remove_prefix(name.size());
        // What follows the name must be "=" or nothing: for name "var", -var-file=x leaves
        // "-file=x" and is skipped.
        if (arg.starts_with("=")) {
            values.emplace_back(arg.substr(1));
        } else if (arg.empty() && i + 1 < args.size()) {
            // Stepping past the value keeps it from being read as a flag itself.
            values.push_back(args[++i]);
        }
    }
    return values;
}

std::vector<std::string> environment_cli_args(std::string_view command) {
    std::vector<std::string> args;
    for (const std::string& variable :
         {std::string("TF_CLI_ARGS"), "TF_CLI_ARGS_" + std::string(command)}) {
        const char* value = std::getenv(variable.c_str());
        if (value == nullptr) continue;
        for (std::string& word : split_cli_args(value)) args.push_back(std::move(word));
    }
    return args;
}
