#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/plugin_cache_needs.hpp"
#include "platform/files/unique_fd.hpp"

// How one init will use the plugin cache.
enum class CacheUse {
    kRead,     // the locked version is there for this platform and matches a locked hash
    kInstall,  // the init may unpack it into the cache
};

struct ProviderUse {
    std::string address;
    CacheUse use = CacheUse::kInstall;
};

struct CacheAccess {
    bool whole_cache = false;              // the init may write anything: it takes the cache alone
    std::vector<ProviderUse> providers{};  // one entry per address, installing wins
};

// How an init with these needs uses the cache in cache_dir: reads what is there as the lock
// file locks it (Terraform links such an entry and writes nothing), installs the rest.
CacheAccess cache_access(const std::string& cache_dir, const PluginCacheNeeds& needs);

// The platform Terraform installs providers for here ("linux_amd64").
std::string provider_platform();

// The turn of one `terraform init` (validation and init) at the shared plugin cache, held for
// its lifetime. Terraform's cache is safe for inits that read side by side, but not for one
// that unpacks an entry while another reads or unpacks it. So every init holds the lock file
// in the cache directory (.tfrunner-init.lock) shared, and on it a lock per provider: shared
// to read an entry, exclusive to install one. An init whose needs are unknown holds the file
// exclusively, as every init of older tfrunner releases does, so that such a release sharing
// the cache still takes turns with this one. Without a cache, this holds nothing; a cache
// directory that does not exist is never made (Terraform refuses it and works without).
class PluginCacheTurn {
  public:
    // Waits for the turn, letting interrupts in: throws Interrupted. Without needs, the init
    // takes the whole cache.
    explicit PluginCacheTurn(const PluginCacheNeeds* needs = nullptr);
    // The turn if it can be had now, else nothing.
    static std::unique_ptr<PluginCacheTurn> try_take(const PluginCacheNeeds* needs);
    // The lock's descriptor, for init to hold with us (each lock is the open file's, so the
    // child holds every one of them); -1 when there is none.
    int lock_fd() const { return fd_.get(); }
    // What the turn was taken for (nothing without a cache).
    const std::optional<CacheAccess>& access() const { return access_; }

  private:
    struct NoWait {};
    PluginCacheTurn(const PluginCacheNeeds* needs, NoWait);
    // Whether the turn was had (or nothing is to be had) at this attempt.
    bool _try_take(const PluginCacheNeeds* needs);
    bool _try_lock(const std::string& path, const CacheAccess& access);

    platform::UniqueFd fd_;
    std::optional<CacheAccess> access_;
    std::unique_lock<std::mutex> in_process_;  // where the cache directory takes no lock file
};
