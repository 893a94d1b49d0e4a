/*
 * Works out which providers an init of a folder needs, from two sources: its lock file and the
 * blocks of its *.tf files and those of the local modules it calls. Each directory is first read
 * into local names and sources, which collect_providers turns into full addresses before it
 * follows the module calls. The lock file's entries lead the result, and named providers it lacks
 * are added after them. Addresses from both sides go through provider_source_address, which is
 * what makes them comparable.
 */
#include "plan/provider_needs.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "plan/configuration_files.hpp"
#include "plan/hcl/item_tree.hpp"
#include "plan/hcl/module_sources.hpp"
#include "platform/files/capped_file.hpp"
#include "platform/files/directory_entries.hpp"
#include "platform/files/file_system.hpp"

namespace {

constexpr const char* kDefaultRegistry = "registry.terraform.io";
constexpr const char* kBuiltInHost = "terraform.io";

// The text of a regular file within the configuration files' cap; nothing for anything else.
std::optional<std::string> read_text(const std::string& path) {
    // AT_FDCWD makes a relative path count from the working directory, as an ordinary open would.
    auto text = platform::read_capped_file_at(AT_FDCWD, path, kMaxConfigurationFileBytes);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// What the folder's own files say about providers, by local name.
struct ConfiguredProviders {
    std::map<std::string, std::string> sources;  // required_providers: local name -> address
    std::set<std::string> used;                  // local names blocks use
    std::vector<std::string> module_sources;     // each module call's source, as written
    bool has_json = false;
    bool listed = false;  // the directory could be listed
};

// "aws_instance" is the aws provider's, as Terraform implies it without a provider argument.
std::string implied_local_name(const std::string& type) {
    // "random_pet" gives "random"; a type with no underscore, such as "null", is its own local
    // name, since substr then takes the whole text.
    return type.substr(0, type.find('_'));
}

// Adds to `found` without clearing it, so the files of one folder build up one picture and a
// `check` body can be read by the same function.
void read_blocks(const hcl::Body& body, ConfiguredProviders& found) {
    for (const hcl::Item* call : module_blocks(body)) {
        std::string source;  // not a plain string: taken as a module from elsewhere
        for (const hcl::Item& attribute : call->body.items) {
            if (!attribute.is_block && attribute.name == "source" &&
                attribute.value.kind == hcl::ExpressionKind::kString)
                source = attribute.value.text;
        }
        // A call without a string source is recorded too, so that collect_providers counts it as a
        // module it cannot follow.
        found.module_sources.push_back(std::move(source));
    }
    for (const hcl::Item& item : body.items) {
        if (!item.is_block || item.name == "module") continue;
        if (item.name == "provider" && !item.labels.empty()) {
            found.used.insert(item.labels[0]);
        } else if ((item.name == "resource" || item.name == "data" || item.name == "ephemeral") &&
                   !item.labels.empty()) {
            // The type's prefix is the fallback; a `provider` argument replaces it below. That
            // argument's first name is enough, because in aws.west the rest picks one
            // configuration of the same provider.
            std::string local = implied_local_name(item.labels[0]);
            for (const hcl::Item& attribute : item.body.items) {
                if (!attribute.is_block && attribute.name == "provider" &&
                    attribute.value.kind == hcl::ExpressionKind::kReference &&
                    !attribute.value.names.empty()) {
                    local = attribute.value.names[0];
                }
            }
            found.used.insert(local);
        } else if (item.name == "check") {
            read_blocks(item.body, found);  // its scoped data sources
        } else if (item.name == "terraform") {
            for (const hcl::Item& inner : item.body.items) {
                if (!inner.is_block || inner.name != "required_providers") continue;
                for (const hcl::Item& entry : inner.body.items) {
                    if (entry.is_block) continue;
                    std::string source = entry.name;  // no source: hashicorp/<name>
                    const hcl::Expression& value = entry.value;
                    // An entry that is not an object, such as aws = "~> 5.0", skips the loop and
                    // keeps its own name as the source. Both lengths are tested because keys and
                    // values are separate lists.
                    for (std::size_t i = 0; value.kind == hcl::ExpressionKind::kObject &&
                                            i < value.keys.size() && i < value.values.size();
                         ++i) {
                        if (value.keys[i] == "source" &&
                            value.values[i].kind == hcl::ExpressionKind::kString) {
                            source = value.values[i].text;
                        }
                    }
                    // If two files declare the same local name, the one read last decides its
                    // address.
                    found.sources[entry.name] = provider_source_address(source);
                    // Counted as used even when no block mentions it, because init installs what
                    // required_providers lists.
                    found.used.insert(entry.name);
                }
            }
        }
    }
}

ConfiguredProviders configured_providers(const std::string& folder) {
    ConfiguredProviders found;
    const std::optional<std::vector<std::string>> entries = platform::entry_names(folder);
    // `listed` stays false here, which makes the caller treat the result as incomplete rather than
    // as a folder without providers.
    if (!entries) return found;
    found.listed = true;
    std::vector<std::string> names;
    for (const std::string& name : *entries) {
        if (name.empty() || name[0] == '.') continue;  // as Terraform's loader skips them
        if (name.ends_with(".tf.json")) found.has_json = true;
        // "x.tf.json" does not end in ".tf", so JSON files set the flag above and are not parsed.
        if (name.ends_with(".tf")) names.push_back(name);
    }
    for (const std::string& name : names) {
        if (const auto text = read_text(platform::join_path(folder, name))) {
            read_blocks(hcl::read_items(*text), found);
        }
    }
    return found;
}

// Gives the locked providers in file order. Blocks without exactly one label are passed over, as
// are hashes that are not strings.
std::vector<ProviderNeed> locked_providers(const std::string& text) {
    std::vector<ProviderNeed> locked;
    for (const hcl::Item& item : hcl::read_items(text).items) {
        if (!item.is_block || item.name != "provider" || item.labels.size() != 1) continue;
        ProviderNeed need{.address = provider_source_address(item.labels[0])};
        for (const hcl::Item& attribute : item.body.items) {
            if (attribute.is_block) continue;
            if (attribute.name == "version" &&
                attribute.value.kind == hcl::ExpressionKind::kString) {
                need.version = attribute.value.text;
            } else if (attribute.name == "hashes" &&
                       attribute.value.kind == hcl::ExpressionKind::kTuple) {
                for (const hcl::Expression& hash : attribute.value.values) {
                    if (hash.kind == hcl::ExpressionKind::kString) need.hashes.push_back(hash.text);
                }
            }
        }
        locked.push_back(std::move(need));
    }
    return locked;
}

// Expects an address already completed and lower-cased by provider_source_address, such as
// "terraform.io/builtin/terraform"; a bare "terraform" would not match.
bool built_in(const std::string& address) {
    return address.rfind(std::string(kBuiltInHost) + "/builtin/", 0) == 0;
}

}  // namespace

std::string provider_source_address(const std::string& source) {
    std::string address;
    for (const char c : source) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        address += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The number of slashes tells how much is missing: "null" lacks host and namespace,
    // "hashicorp/null" the host. With two or more the address is kept, so passing a completed one
    // through again changes nothing.
    const auto slashes = std::count(address.begin(), address.end(), '/');
    if (slashes == 0) {
        // A bare name: Terraform's own provider, else the default registry's hashicorp one.
        if (address == "terraform") return std::string(kBuiltInHost) + "/builtin/terraform";
        return std::string(kDefaultRegistry) + "/hashicorp/" + address;
    }
    if (slashes == 1) return std::string(kDefaultRegistry) + "/" + address;
    return address;
}

namespace {

// Module calls are followed this deep at most.
constexpr int kMaxModuleDepth = 16;

// The providers a directory's configuration and the local modules it calls (each directory
// once) name, each by its own module's names; `complete` stays true unless a module comes
// from elsewhere (a registry, Git: read by init, not here) or a directory holds *.tf.json.
struct NamedProviders {
    std::set<std::string> addresses;
    bool complete = true;
};

void collect_providers(const std::filesystem::path& dir, int depth, std::set<std::string>& seen,
                       NamedProviders& into) {
    // Marked before its modules are followed, so a directory reached twice, or one whose modules
    // call back to it, is read once and the recursion ends.
    if (!seen.insert(dir.string()).second) return;
    const ConfiguredProviders configured = configured_providers(dir.string());
    if (configured.has_json || !configured.listed) into.complete = false;
    for (const std::string& local : configured.used) {
        // Looked up in this directory's own sources, since two modules may give one local name
        // different addresses. A name with no entry is completed as a bare one: "aws" becomes
        // "registry.terraform.io/hashicorp/aws".
        const auto source = configured.sources.find(local);
        into.addresses.insert(source != configured.sources.end() ? source->second
                                                                 : provider_source_address(local));
    }
    for (const std::string& source : configured.module_sources) {
        // The starting folder has depth 0, so directories at depth 16 are still read, but their
        // own module calls just make the result incomplete.
        if (!is_local_source(source) || depth >= kMaxModuleDepth) {
            into.complete = false;
            continue;
        }
        // Normalising makes different routes to one directory match in `seen`: "envs/prod" with
        // "../../modules/net" becomes "modules/net".
        collect_providers((dir / source).lexically_normal(), depth + 1, seen, into);
    }
}

}  // namespace

PluginCacheNeeds read_provider_needs(const std::string& folder) {
    const std::optional<std::string> lock_text =
        read_text(platform::join_path(folder, ".terraform.lock.hcl"));
    NamedProviders named;
    std::set<std::string> seen;
    collect_providers(std::filesystem::path(folder).lexically_normal(), 0, seen, named);
    // An incomplete reading matters just without a lock file. With one, the result counts as
    // known, and the names found still add to it.
    if (!lock_text && !named.complete) return {};
    PluginCacheNeeds needs{.known = true};
    std::set<std::string> listed;
    if (lock_text) {
        for (ProviderNeed& need : locked_providers(*lock_text)) {
            if (built_in(need.address)) continue;
            // Copied before the move on the next line, which takes the address out of `need`.
            listed.insert(need.address);
            needs.providers.push_back(std::move(need));
        }
    }
    for (const std::string& address : named.addresses) {
        // insert() fails for an address the lock file already gave, so the entry with its version
        // and hashes stands and no provider is listed twice. What is added here carries an address
        // alone.
        if (built_in(address) || !listed.insert(address).second) continue;
        needs.providers.push_back({.address = address});
    }
    return needs;
}
