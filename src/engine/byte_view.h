// Checked reads of disk bytes.
//
// Every buffer the engine searches holds `size` data bytes followed by `spare`
// readable bytes (zeros, or stale bytes of an earlier chunk). Extractors read
// fields only through these helpers: a field that would lie outside data +
// spare clears `ok` and reads as 0, so the hit simply does not match. A run of
// reads can share one `ok` flag that is tested once after the group.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

struct byte_view {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;   // data bytes
    uint64_t spare = 0;  // readable bytes after the data

    uint64_t limit() const { return size + spare; }
    // True when [offset, offset + length) lies inside data + spare.
    bool has(uint64_t offset, uint64_t length) const
    {
        return offset <= limit() && length <= limit() - offset;
    }
    // True when [offset, offset + length) lies inside the data alone.
    bool has_data(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

inline uint8_t byte_at(const byte_view& v, uint64_t offset, bool* ok)
{
    if (!v.has(offset, 1)) {
        *ok = false;
        return 0;
    }
    return v.bytes[offset];
}

inline uint16_t le16(const byte_view& v, uint64_t offset, bool* ok)
{
    if (!v.has(offset, 2)) {
        *ok = false;
        return 0;
    }
    const uint8_t* b = v.bytes + offset;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline uint32_t le32(const byte_view& v, uint64_t offset, bool* ok)
{
    if (!v.has(offset, 4)) {
        *ok = false;
        return 0;
    }
    const uint8_t* b = v.bytes + offset;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

inline uint64_t le64(const byte_view& v, uint64_t offset, bool* ok)
{
    uint64_t low = le32(v, offset, ok);
    uint64_t high = le32(v, offset + 4, ok);
    return low | high << 32;
}

inline uint16_t be16(const byte_view& v, uint64_t offset, bool* ok)
{
    if (!v.has(offset, 2)) {
        *ok = false;
        return 0;
    }
    const uint8_t* b = v.bytes + offset;
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

inline uint32_t be32(const byte_view& v, uint64_t offset, bool* ok)
{
    if (!v.has(offset, 4)) {
        *ok = false;
        return 0;
    }
    const uint8_t* b = v.bytes + offset;
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | static_cast<uint32_t>(b[3]);
}

// True when the bytes at `offset` equal `text` (all of them inside the view).
inline bool bytes_equal(const byte_view& v, uint64_t offset, std::string_view text)
{
    return v.has(offset, text.size()) && std::memcmp(v.bytes + offset, text.data(), text.size()) == 0;
}
