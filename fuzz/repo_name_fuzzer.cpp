// The repository name and the clone directory derived from an arbitrary URL and working
// directory (input: the URL, then optionally a NUL byte and the working directory). No
// runner is built: the rule lives in the workspace stage.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "workspace/repository_name.hpp"

namespace {

// The naming rule, written out plainly: the URL's last "/"-separated part; when the URL
// ends in ".git", that part with every ".git" taken out in one left-to-right pass.
std::string expected_name(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    const std::string_view last = slash == url.npos ? url : url.substr(slash + 1);
    const bool dot_git = url.size() >= 4 && url.substr(url.size() - 4) == ".git";
    if (!dot_git) return std::string(last);
    std::string name;
    for (std::size_t i = 0; i < last.size();) {
        if (last.substr(i, 4) == ".git") {
            i += 4;
        } else {
            name += last[i++];
        }
    }
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string url(input.substr(0, split));
    const std::string working_dir =
        split == input.npos ? std::string("/tmp/w") : std::string(input.substr(split + 1));

    const std::string name = repository_name(url);
    FUZZ_CHECK(name == expected_name(url));
    FUZZ_CHECK(name.find('/') == std::string::npos);

    // The clone's directory is the working directory, one "/" (never doubled), then the name.
    const std::string dir = working_dir.empty() ? std::string("/tmp/w") : working_dir;
    const std::string separator = dir.back() == '/' ? "" : "/";
    FUZZ_CHECK(clone_dir(dir, name) == dir + separator + name);
    return 0;
}
