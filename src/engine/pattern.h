// Byte patterns with a '?' wildcard, their skip tables and the Horspool search
// that every search in the engine uses.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr uint8_t pattern_wildcard = '?';

struct search_pattern {
    std::vector<uint8_t> bytes;
    uint32_t skip[256] = {};

    int length() const { return static_cast<int>(bytes.size()); }
};

// Sets `pattern` to a copy of `bytes` and builds its skip table.
void set_pattern(search_pattern& pattern, const uint8_t* bytes, int length, bool case_sensitive);

void build_skip_table(const uint8_t* pattern, uint32_t* table, int length, bool case_sensitive);

// 0 when equal; otherwise pattern byte minus data byte at the first difference.
// Reads exactly `length` bytes of `bytes`.
int32_t pattern_compare(const uint8_t* pattern, const uint8_t* bytes, int length, bool case_sensitive);

// Index of the first match of the pattern in bytes[0, count), or -1.
// Callers pass start_index = length - 1. Never reads outside [0, count).
int64_t pattern_search(int64_t start_index, const uint8_t* pattern, int length, const uint8_t* bytes,
                       uint64_t count, const uint32_t* table, bool case_sensitive);

// The same on a search_pattern, for brevity at call sites.
inline int64_t pattern_find(const search_pattern& pattern, const uint8_t* bytes, uint64_t count,
                            bool case_sensitive)
{
    return pattern_search(pattern.length() - 1, pattern.bytes.data(), pattern.length(), bytes, count,
                          pattern.skip, case_sensitive);
}
