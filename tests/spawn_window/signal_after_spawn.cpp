// Preloaded into a program to open the window between starting a child and waiting for it:
// right after posix_spawnp returns, the program sends itself the signal numbered in
// SIGNAL_AFTER_SPAWN (as `kill` from another process would), once. With
// SIGNAL_AFTER_SPAWN_WAIT_FOR naming a file, it first waits (up to a minute) until the child
// has created it, so the child is ready for the signal it will be passed.
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace {

using SpawnFunction = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                              const posix_spawnattr_t*, char* const[], char* const[]);

std::atomic<bool> g_sent{false};

void wait_for_file(const char* path) {
    struct stat info {};
    const timespec pause{0, 10 * 1000 * 1000};
    for (int i = 0; i < 6000 && stat(path, &info) != 0; ++i) nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                            const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    static const auto real = reinterpret_cast<SpawnFunction>(dlsym(RTLD_NEXT, "posix_spawnp"));
    const int rc = real(pid, file, actions, attr, argv, envp);
    const char* signal_number = std::getenv("SIGNAL_AFTER_SPAWN");
    if (rc == 0 && signal_number != nullptr && !g_sent.exchange(true)) {
        if (const char* ready = std::getenv("SIGNAL_AFTER_SPAWN_WAIT_FOR")) wait_for_file(ready);
        kill(getpid(), std::atoi(signal_number));
    }
    return rc;
}
