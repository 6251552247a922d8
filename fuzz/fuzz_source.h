// Runs the engine over fuzzer bytes as if they were a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

struct fuzz_run {
    const char* types;  // format names, "jpg,png"; empty: every category
    bool quick;
};

// Scans `data` once per run.
void fuzz_scan(const uint8_t* data, size_t size, std::initializer_list<fuzz_run> runs);
