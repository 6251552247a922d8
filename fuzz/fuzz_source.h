// Runs the engine over fuzzer bytes as if they were a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Scans `data` once per word list (each list without the leading "search"
// and the trailing "-i" and path, which are added).
void fuzz_scan(const uint8_t* data, size_t size, std::initializer_list<std::initializer_list<const char*>> runs);
