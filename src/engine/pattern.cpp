#include "engine/pattern.h"

#include <cctype>
#include <cstring>

void set_pattern(search_pattern& pattern, const uint8_t* bytes, int length, bool case_sensitive)
{
    pattern.bytes.assign(bytes, bytes + length);
    build_skip_table(pattern.bytes.data(), pattern.skip, length, case_sensitive);
}

void build_skip_table(const uint8_t* pattern, uint32_t* table, int length, bool case_sensitive)
{
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<uint32_t>(length);
    for (int i = 0; i < length; ++i) {
        uint32_t d = static_cast<uint32_t>(length - 1 - i);
        uint8_t c = pattern[i];
        if (c == pattern_wildcard)
            for (int b = 0; b < 256; ++b)
                table[b] = d;
        table[c] = d;
        if (!case_sensitive) {
            table[static_cast<uint8_t>(std::tolower(c))] = d;
            table[static_cast<uint8_t>(std::toupper(c))] = d;
        }
    }
}

int32_t pattern_compare(const uint8_t* pattern, const uint8_t* bytes, int length, bool case_sensitive)
{
    for (int i = 0; i < length; ++i) {
        uint8_t p = pattern[i], b = bytes[i];
        if (p == pattern_wildcard || p == b)
            continue;
        bool letters = p >= 0x41 && p <= 0x7A && b >= 0x41 && b <= 0x7A;
        if (!case_sensitive && letters && (p - b == 32 || b - p == 32))
            continue;
        return static_cast<int32_t>(p) - static_cast<int32_t>(b);
    }
    return 0;
}

namespace {

// How common a byte is on a disk: zeros fill wiped and unused space, FF
// erased flash, spaces and line ends text.
int commonness(uint8_t byte)
{
    switch (byte) {
    case 0x00:
        return 3;
    case 0xFF:
        return 2;
    case 0x20:
    case 0x0A:
    case 0x0D:
        return 1;
    default:
        return 0;
    }
}

// The same first match as the skip-table search, found by letting memchr run
// to each place the pattern's least common byte occurs (the pattern holds a
// byte that is no wildcard): much faster for the short headers and footers
// of the type table, whose skip distances are only a few bytes. Running to
// its first byte instead would stop at every byte of a zeroed area for a
// marker that starts with a zero (a GIF's 00 3B, an MPEG start code): the
// cost of a search must not depend on what the bytes hold.
int64_t anchored_search(int64_t start_index, const uint8_t* pattern, int length, const uint8_t* bytes,
                        uint64_t count)
{
    int anchor = -1;
    for (int i = 0; i < length; ++i)
        if (pattern[i] != pattern_wildcard && (anchor < 0 || commonness(pattern[i]) < commonness(pattern[anchor])))
            anchor = i;
    const uint64_t before = static_cast<uint64_t>(anchor);
    const uint64_t after = static_cast<uint64_t>(length - 1 - anchor);
    uint64_t from = static_cast<uint64_t>(start_index) - static_cast<uint64_t>(length - 1) + before;
    while (from + after < count) {
        const void* at = std::memchr(bytes + from, pattern[anchor], count - after - from);
        if (!at)
            return -1;
        const uint64_t candidate = static_cast<uint64_t>(static_cast<const uint8_t*>(at) - bytes) - before;
        if (pattern_compare(pattern, bytes + candidate, length, true) == 0)
            return static_cast<int64_t>(candidate);
        from = candidate + before + 1;
    }
    return -1;
}

} // namespace

int64_t pattern_search(int64_t start_index, const uint8_t* pattern, int length, const uint8_t* bytes,
                       uint64_t count, const uint32_t* table, bool case_sensitive)
{
    if (length == 0)
        return 0;
    if (start_index < length - 1)
        start_index = length - 1;  // a match must fit before index 0
    bool literal = false;
    for (int i = 0; i < length && !literal; ++i)
        literal = pattern[i] != pattern_wildcard;
    if (case_sensitive && literal)
        return anchored_search(start_index, pattern, length, bytes, count);
    uint64_t i = static_cast<uint64_t>(start_index);
    while (i < count) {
        uint32_t s = table[bytes[i]];
        if (s != 0) {
            i += s;
            continue;
        }
        uint64_t at = i - static_cast<uint64_t>(length - 1);
        if (pattern_compare(pattern, bytes + at, length, case_sensitive) == 0)
            return static_cast<int64_t>(at);
        ++i;
    }
    return -1;
}
