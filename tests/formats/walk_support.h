// Shared by the structure walkers' tests: the tool-made and camera fixtures,
// sources that count what a walker reads, random bytes around a file, and
// one runner for a family's table of real files.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "engine/walk_source.h"

using bytes = std::vector<uint8_t>;
using walker = walk_result (*)(walk_source&);

inline std::string modern_fixture(const std::string& name)
{
    return std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name;
}

inline bytes read_fixture(const std::string& name)
{
    std::ifstream in(modern_fixture(name), std::ios::binary);
    EXPECT_TRUE(in) << "fixture missing: " << name;
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Random bytes from a fixed seed, so a failure is the same on every run.
inline bytes random_bytes(size_t n, uint64_t seed)
{
    bytes b(n);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

inline void put(bytes& b, std::string_view text)
{
    b.insert(b.end(), text.begin(), text.end());
}
inline void put(bytes& b, const bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}
inline void put_be32(bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}
inline void put_be64(bytes& b, uint64_t v)
{
    put_be32(b, static_cast<uint32_t>(v >> 32));
    put_be32(b, static_cast<uint32_t>(v));
}
inline void put_le16(bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_le32(bytes& b, uint32_t v)
{
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

// A source that counts the requests and bytes a walker reads, over memory
// from `start` on (a file laid at `start` in a larger buffer).
class counting_source : public walk_source {
public:
    counting_source(const bytes& b, uint64_t start = 0) : counting_source(b.data() + start, b.size() - start) {}
    counting_source(const uint8_t* data, uint64_t size) : memory_(data, size) {}
    uint64_t size() const override { return memory_.size(); }
    bool read(uint64_t offset, void* out, size_t n) override
    {
        ++reads;
        bytes_read += n;
        return memory_.read(offset, out, n);
    }
    uint64_t reads = 0;
    uint64_t bytes_read = 0;

private:
    memory_source memory_;
};

// A source over a file on disk, read with pread: for sparse files larger
// than the memory a test may hold.
class file_source : public walk_source {
public:
    explicit file_source(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ >= 0)
            size_ = static_cast<uint64_t>(::lseek(fd_, 0, SEEK_END));
    }
    ~file_source() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* out, size_t n) override
    {
        ++reads;
        bytes_read += n;
        if (offset > size_ || n > size_ - offset)
            return false;
        return ::pread(fd_, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
    }
    uint64_t reads = 0;
    uint64_t bytes_read = 0;

private:
    int fd_;
    uint64_t size_ = 0;
};

// A real file the walker must find whole: its name under
// tests/fixtures/modern, the kind, and the bytes at its end that belong to no
// structure (a sample's appended test text) and so are not part of the find.
struct real_file_case {
    const char* file;
    std::string_view kind;
    uint64_t unreferenced_tail = 0;
};

inline std::ostream& operator<<(std::ostream& out, const real_file_case& c)
{
    return out << c.file;
}

// Checks one real file: found with its length and kind alone, laid in random
// bytes at an odd offset, and cut one byte short (no find of its full length).
inline void check_real_file(walker walk, const real_file_case& c)
{
    SCOPED_TRACE(c.file);
    const bytes file = read_fixture(c.file);
    ASSERT_GT(file.size(), c.unreferenced_tail);
    const uint64_t length = file.size() - c.unreferenced_tail;

    counting_source alone(file);
    walk_result r = walk(alone);
    ASSERT_TRUE(r) << (r.reason ? r.reason : "");
    EXPECT_EQ(r.length, length);
    EXPECT_EQ(r.kind, c.kind);

    bytes laid = random_bytes(4099, 1);
    const uint64_t start = laid.size();
    put(laid, bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
    put(laid, random_bytes(65536, 2));
    counting_source inside(laid, start);
    r = walk(inside);
    ASSERT_TRUE(r) << (r.reason ? r.reason : "");
    EXPECT_EQ(r.length, length);
    EXPECT_EQ(r.kind, c.kind);

    counting_source cut(file.data(), length - 1);
    r = walk(cut);
    EXPECT_FALSE(r && r.length == length) << "a file one byte short is found whole";
}
