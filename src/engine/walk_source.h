// Structure walkers: the length and kind of a file found from its own
// structure (boxes, chunks, directories, packets), read a few bytes at a time.
//
// A walker sees the source from the candidate's first byte on. It hops from
// header to header and reads only the fields it needs, so the length of a
// file of many gigabytes is found without reading or holding its data. Every
// loop in a walker has a cap and every field it reads is checked against the
// source, so hostile bytes cost bounded work and never a read out of range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// The bytes a walker reads: offsets are counted from the candidate's start.
class walk_source {
public:
    virtual ~walk_source() = default;
    // Bytes from the candidate's start to the end of what the source holds.
    virtual uint64_t size() const = 0;
    // Copies [offset, offset + n) to `out`; false when any of it lies past
    // size() or cannot be read.
    virtual bool read(uint64_t offset, void* out, size_t n) = 0;
    // [offset, offset + n) where it lies in memory already, to be searched
    // in place; none where it must be read.
    virtual const uint8_t* in_memory(uint64_t, size_t) { return nullptr; }
};

// A source over bytes in memory.
class memory_source : public walk_source {
public:
    memory_source(const void* bytes, uint64_t size) : bytes_(static_cast<const uint8_t*>(bytes)), size_(size) {}
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t n) override
    {
        if (offset > size_ || n > size_ - offset)
            return false;
        std::memcpy(out, bytes_ + offset, n);
        return true;
    }
    const uint8_t* in_memory(uint64_t offset, size_t n) override
    {
        return offset <= size_ && n <= size_ - offset ? bytes_ + offset : nullptr;
    }

private:
    const uint8_t* bytes_;
    uint64_t size_;
};

// Checked field reads sharing one `ok` flag, as byte_view's getters do: a
// field that cannot be read clears `ok` and reads as 0.
struct field_reader {
    walk_source& source;
    bool ok = true;

    explicit field_reader(walk_source& s) : source(s) {}

    uint64_t size() const { return source.size(); }
    bool has(uint64_t offset, uint64_t n) const { return offset <= size() && n <= size() - offset; }
    bool bytes(uint64_t offset, void* out, size_t n)
    {
        if (source.read(offset, out, n))
            return true;
        std::memset(out, 0, n);
        ok = false;
        return false;
    }
    uint8_t u8(uint64_t offset)
    {
        uint8_t b = 0;
        bytes(offset, &b, 1);
        return b;
    }
    uint16_t le16(uint64_t offset) { return static_cast<uint16_t>(le(offset, 2)); }
    uint32_t le32(uint64_t offset) { return static_cast<uint32_t>(le(offset, 4)); }
    uint64_t le64(uint64_t offset) { return le(offset, 8); }
    uint16_t be16(uint64_t offset) { return static_cast<uint16_t>(be(offset, 2)); }
    uint32_t be32(uint64_t offset) { return static_cast<uint32_t>(be(offset, 4)); }
    uint64_t be64(uint64_t offset) { return be(offset, 8); }
    uint32_t u32(uint64_t offset, bool big) { return big ? be32(offset) : le32(offset); }
    uint16_t u16(uint64_t offset, bool big) { return big ? be16(offset) : le16(offset); }
    // True when the bytes at `offset` equal `text` (a failed read is no match
    // and leaves `ok` alone: a tag compared is no field needed).
    bool equals(uint64_t offset, std::string_view text)
    {
        uint8_t b[32];
        if (text.size() > sizeof b || !source.read(offset, b, text.size()))
            return false;
        return std::memcmp(b, text.data(), text.size()) == 0;
    }

private:
    uint64_t le(uint64_t offset, size_t n)
    {
        uint8_t b[8];
        bytes(offset, b, n);
        uint64_t v = 0;
        for (size_t i = n; i-- > 0;)
            v = v << 8 | b[i];
        return v;
    }
    uint64_t be(uint64_t offset, size_t n)
    {
        uint8_t b[8];
        bytes(offset, b, n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v = v << 8 | b[i];
        return v;
    }
};

// What a walk found: a length and the kind's extension, or the reason there
// is no find. `needed` is set when the structure runs past the source: the
// bytes the file says it holds (the source may be cut, or a larger read
// could hold it). `cut` says that what came before parsed as the file's own
// structure (its kind is known): the file is there, and the source ends
// inside it. `ends_short` says that a file was found but not its own end:
// what follows its `length` bytes is another file's, so a copy is damaged.
struct walk_result {
    uint64_t length = 0;
    std::string_view kind;
    const char* reason = nullptr;
    uint64_t needed = 0;
    bool cut = false;
    bool ends_short = false;
    // Bytes from the start its structure accounts for; past them the length
    // is only declared (the media data of a last box, which nothing after
    // it shows ending).
    uint64_t vouched = UINT64_MAX;

    explicit operator bool() const { return length != 0; }
};

inline walk_result walk_found(uint64_t length, std::string_view kind)
{
    return {length, kind, nullptr, 0, false, false};
}

// The first `length` bytes of a file of `kind` whose structure breaks off
// there, for `reason`, before the end it needs.
inline walk_result walk_found_short(uint64_t length, std::string_view kind, const char* reason)
{
    return {length, kind, reason, 0, false, true};
}

inline walk_result walk_miss(const char* reason, uint64_t needed = 0)
{
    return {0, {}, reason, needed, false, false};
}

// A file of `kind` whose structure, sound so far, goes on to byte `needed`,
// past the end of the source.
inline walk_result walk_cut(const char* reason, uint64_t needed, std::string_view kind)
{
    return {0, kind, reason, needed, true, false};
}
