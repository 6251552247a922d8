/*
 * Drives the preloaded fault library through NORVANE_FAULT_* environment variables. It builds the
 * environment for a child program, checks LD_PRELOAD to see whether the library is in this
 * process, and sets and then clears the variables around a scope.
 */
#include "support/fault_injection.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every name here is cleared on each scope change; a setting left out of this list would outlive
// its scope.
const char* const fault_names[] = {"NORVANE_FAULT_PATH", "NORVANE_FAULT_EIO", "NORVANE_FAULT_PULL_AT",
                                   "NORVANE_FAULT_PULL_ERRNO", "NORVANE_FAULT_BLOCK", "NORVANE_FAULT_LOG",
                                   "NORVANE_FAULT_NO_DIRECT"};

void clear_faults()
{
    for (const char* name : fault_names)
        ::unsetenv(name);
}

} // namespace

std::string fault_library_path()
{
    return std::string(NORVANE_BIN_DIR) + "/../tests/libnorvane_fault.so";
}

bool fault_library_loaded()
{
    const char* preload = std::getenv("LD_PRELOAD");
    // A substring match, so the library counts as loaded wherever it sits in LD_PRELOAD.
    return preload && std::strstr(preload, "libnorvane_fault") != nullptr;
}

std::vector<std::pair<std::string, std::string>> fault_environment(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings)
{
    std::vector<std::pair<std::string, std::string>> env = {
        {"LD_PRELOAD", fault_library_path()},
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        {"NORVANE_FAULT_PATH", path},
    };
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

scoped_fault::scoped_fault(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings)
{
    // Clearing first drops settings left by any earlier scope.
    clear_faults();
    ::setenv("NORVANE_FAULT_PATH", path.c_str(), 1);
    for (const auto& [name, value] : settings)
        ::setenv(name.c_str(), value.c_str(), 1);
}

scoped_fault::~scoped_fault()
{
    // All variables are unset rather than restored to earlier values.
    clear_faults();
}
