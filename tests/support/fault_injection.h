// Faults made real: the preloaded library that makes reads of one file fail
// or stall (tests/fault/fault_preload.c), seen from a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Path of the preloadable fault library in the build.
std::string fault_library_path();

// True when the library is preloaded into this process (in-process tests).
bool fault_library_loaded();

// The environment that breaks `path` for a program started with it:
// LD_PRELOAD plus the NORVANE_FAULT_* settings given.
std::vector<std::pair<std::string, std::string>> fault_environment(
    const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings);

// Sets NORVANE_FAULT_PATH and the settings for this process while it lives,
// and clears them at the end; the preloaded library follows the change.
class scoped_fault {
public:
    scoped_fault(const std::string& path, const std::vector<std::pair<std::string, std::string>>& settings);
    ~scoped_fault();
    scoped_fault(const scoped_fault&) = delete;
    scoped_fault& operator=(const scoped_fault&) = delete;
};

// Skips the current test with a reason when the library is not preloaded.
#define REQUIRE_FAULT_LIBRARY()                                                             \
    do {                                                                                    \
        if (!fault_library_loaded())                                                        \
            GTEST_SKIP() << "the fault library is not preloaded (run the test through ctest)"; \
    } while (0)
