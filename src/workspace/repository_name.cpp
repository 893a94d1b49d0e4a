#include "workspace/repository_name.hpp"

std::string repository_name(const std::string& repo_url) {
    const auto slash = repo_url.rfind('/');
    std::string last = slash == std::string::npos ? repo_url : repo_url.substr(slash + 1);
    // Every ".git" in the last part goes, not only the suffix ("my.gitops.git" names "myops"):
    // clones made so far sit under such names, and naming them otherwise would make the next
    // run clone the repository a second time beside the old one.
    if (repo_url.ends_with(".git")) {
        for (auto pos = last.find(".git"); pos != std::string::npos; pos = last.find(".git", pos)) {
            last.erase(pos, 4);
        }
    }
    return last;
}

std::string clone_dir(const std::string& working_dir, const std::string& name) {
    if (!working_dir.empty() && working_dir.back() == '/') return working_dir + name;
    return working_dir + "/" + name;
}
