// Checked reads of disk bytes.
//
// Every buffer the engine searches holds `size` data bytes followed by `spare`
// readable bytes (zeros, or stale bytes of an earlier chunk). Extractors read
// fields only through these helpers: a field that would lie outside data +
// spare clears `ok` and reads as 0, so the hit simply does not match. A run of
// reads can share one `ok` flag that is tested once after the group.
//
// A second-chance buffer is filled from the source only as far as an
// extractor looks: most files that cross a chunk's end are far shorter than
// their type's maximum size, which would otherwise be copied whole each time.
// The helpers (and has) fetch what they are about to read; code that reads
// `bytes` directly asks has() first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

// Brings a buffer's data bytes in from the source on demand.
class byte_loader {
public:
    virtual ~byte_loader() = default;
    // Data bytes [0, loaded) are in the buffer.
    uint64_t loaded() const { return loaded_; }
    // Makes data bytes [0, end) present; false when the source cannot deliver them.
    virtual bool fill(uint64_t end) = 0;

protected:
    uint64_t loaded_ = 0;
};

struct byte_view {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;   // data bytes
    uint64_t spare = 0;  // readable bytes after the data (always present)
    byte_loader* loader = nullptr;  // none: every data byte is present

    uint64_t limit() const { return size + spare; }
    // True when data bytes [0, end) are in the buffer, fetching them if needed.
    bool present(uint64_t end) const
    {
        return !loader || end <= loader->loaded() || loader->fill(std::min(end, size));
    }
    // True when [offset, offset + length) lies inside data + spare (and is present).
    bool has(uint64_t offset, uint64_t length) const
    {
        return offset <= limit() && length <= limit() - offset && present(offset + length);
    }
    // True when [offset, offset + length) lies inside the data alone (and is present).
    bool has_data(uint64_t offset, uint64_t length) const
    {
        return offset <= size && length <= size - offset && present(offset + length);
    }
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
