// The CRC-32 of ISO 3309 (polynomial 0xEDB88320, reflected), as PNG chunks
// and RAR 5 headers carry it.
#pragma once

#include <array>
#include <cstdint>

#include "engine/byte_view.h"

namespace crc32_detail {

constexpr std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> table = make_table();

} // namespace crc32_detail

inline uint32_t crc32_of(const uint8_t* bytes, uint64_t length)
{
    uint32_t c = 0xFFFFFFFFu;
    for (uint64_t i = 0; i < length; ++i)
        c = crc32_detail::table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The CRC-32 of `length` bytes of the view from `offset`; false in `ok`
// when they lie outside it.
inline uint32_t crc32_at(const byte_view& view, uint64_t offset, uint64_t length, bool* ok)
{
    if (!view.has(offset, length)) {
        *ok = false;
        return 0;
    }
    return crc32_of(view.bytes + offset, length);
}
