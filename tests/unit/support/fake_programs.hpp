#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "support/scoped_env.hpp"

namespace test_support {

// The fake programs (git, terraform, hostrig), for the faults the real ones cannot show on
// demand. They read their behaviour from FAKE_* variables and record what they were asked.
inline const std::string kFakeBin = std::string(TFRUNNER_SOURCE_DIR) + "/tests/fixtures/bin";

// Puts the named fake programs first on PATH for the object's lifetime: links to them in
// `dir` (created when missing), and `dir` in front of PATH. Other programs are found as usual.
class FakeProgramsOnPath {
  public:
    FakeProgramsOnPath(const std::string& dir, std::initializer_list<const char*> names) {
        mkdir(dir.c_str(), 0755);
        for (const char* name : names) {
            const std::string link = dir + "/" + name;
            unlink(link.c_str());
            if (symlink((kFakeBin + "/" + name).c_str(), link.c_str()) != 0) std::abort();
        }
        const char* path = std::getenv("PATH");
        path_.set("PATH", dir + ":" + (path != nullptr ? path : ""));
    }

  private:
    ScopedEnv path_;
};

}  // namespace test_support
