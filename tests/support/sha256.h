// SHA-256 (FIPS 180-4), to compare recovered files with the corpus manifest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string sha256_hex(const void* data, size_t size);
std::string sha256_file_hex(const std::string& path);  // empty when unreadable
