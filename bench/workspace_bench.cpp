// Discovery against find, child-output capture against cat into /dev/null, and the
// program's start-up (--help) against /bin/true.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench_support.hpp"
#include "platform/files/file_system.hpp"
#include "platform/process/process.hpp"
#include "workspace/discovery.hpp"

namespace {

// About 100,000 files in 10,000 directories: 100 top folders of 100 folders of 10 files.
void make_tree(const std::string& root) {
    for (int a = 0; a < 100; ++a) {
        for (int b = 0; b < 100; ++b) {
            const std::string dir = root + "/d" + std::to_string(a) + "/e" + std::to_string(b);
            platform::create_directories(dir);
            for (int f = 0; f < 10; ++f) {
                // Each folder gets one .tf file (f0), one .tfvars file (f1) and eight .txt files,
                // so 20,000 of the 100,000 files match the find expression below.
                const char* suffix = f == 0 ? ".tf" : (f == 1 ? ".tfvars" : ".txt");
                const std::string file = dir + "/f" + std::to_string(f) + suffix;
                // The file stays empty, since only names matter here; closing it at once keeps
                // 100,000 descriptors from piling up.
                close(open(file.c_str(), O_WRONLY | O_CREAT, 0644));
            }
        }
    }
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tfrunner-bench.XXXXXX";
    const std::string base = mkdtemp(pattern);
    const std::string root = base + "/repo";

    make_tree(root);
    std::size_t found = 0;
    // The tree is built before either timing starts. Each run overwrites found, so the count
    // printed below comes from the last one.
    const double ours =
        bench::median_seconds(7, [&] { found = find_terraform_folders(root).size(); });
    const double find = bench::median_seconds(7, [&] {
        platform::run_command({"find", root, "-name", "*.tf", "-o", "-name", "*.tfvars"});
    });
    std::printf("discovery found %zu folders\n", found);
    bench::report("discovery, 100k files / 10k dirs", ours, find, "find -name *.tf -o ...");

    const std::string big = base + "/big";
    // 268435456 bytes is 256 * 1,048,576, the 256 MiB in the labels. The shell's redirection
    // writes them straight to the file, not through this process.
    platform::run_command({"sh", "-c", "head -c 268435456 /dev/zero > '" + big + "'"});
    const double capture = bench::median_seconds(5, [&] { platform::run_command({"cat", big}); });
    // The redirection happens inside the shell, so no file bytes come back to run_command.
    const double cat = bench::median_seconds(5, [&] {
        platform::run_command({"sh", "-c", "cat '" + big + "' >/dev/null"});
    });
    bench::report("capture 256 MiB of child output", capture, cat, "cat > /dev/null");
    // For scale: the same bytes through one more pipe, the least any capture must pay.
    const double piped = bench::median_seconds(5, [&] {
        platform::run_command({"sh", "-c", "cat '" + big + "' | cat >/dev/null"});
    });
    bench::report("capture 256 MiB of child output", capture, piped, "cat | cat > /dev/null");
    const long rss = bench::peak_rss_of([&] { platform::run_command({"cat", big}); });
    // Running a child that prints nothing gives the memory needed anyway; subtracting it leaves
    // the cost of the output. A difference of 268435456 prints as 256.0 MiB and 1.00x.
    const long baseline = bench::peak_rss_of([] { platform::run_command({"true"}); });
    std::printf("%-40s %9.1f MiB for 256 MiB of output: %.2fx the output size\n",
                "capture peak memory", static_cast<double>(rss - baseline) / (1 << 20),
                static_cast<double>(rss - baseline) / (256.0 * (1 << 20)));

    // Both sides start their program through run_command, so that cost is in both medians.
    const double help = bench::median_seconds(31, [] {
        platform::run_command({TFRUNNER_BINARY, "--help"});
    });
    const double truth = bench::median_seconds(31, [] { platform::run_command({"/bin/true"}); });
    bench::report("tfrunner --help", help, truth, "/bin/true");

    // The generated tree and the big file both lie under base, so this one call covers them.
    platform::remove_tree(base);
    return 0;
}
