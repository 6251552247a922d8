// Shared by the picture and media extractor tests: building bytes by hand,
// checking a table of extractor cases, and laying real corpus files into a
// small image to scan.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/corpus.h"
#include "support/extract_probe.h"
#include "support/scan_harness.h"
#include "support/sha256.h"

using bytes = std::vector<uint8_t>;

inline constexpr uint64_t chunk_bytes = 4 * 1048576;

inline void put(bytes& b, std::initializer_list<int> values)
{
    for (int v : values)
        b.push_back(static_cast<uint8_t>(v));
}
inline void put(bytes& b, std::string_view text)
{
    b.insert(b.end(), text.begin(), text.end());
}
inline void put(bytes& b, const bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}
inline void put_fill(bytes& b, size_t count, uint8_t value)
{
    b.insert(b.end(), count, value);
}
inline void put_be16(bytes& b, uint32_t v)
{
    put(b, {int(v >> 8 & 0xFF), int(v & 0xFF)});
}
inline void put_be32(bytes& b, uint32_t v)
{
    put(b, {int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}
inline void put_le16(bytes& b, uint32_t v)
{
    put(b, {int(v & 0xFF), int(v >> 8 & 0xFF)});
}
inline void put_le32(bytes& b, uint32_t v)
{
    put(b, {int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}
inline void set_be32(bytes& b, size_t at, uint32_t v)
{
    bytes field;
    put_be32(field, v);
    std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
inline void set_le32(bytes& b, size_t at, uint32_t v)
{
    bytes field;
    put_le32(field, v);
    std::copy(field.begin(), field.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// "folder/name offset length", the form of describe_finds.
inline std::string find_line(const std::string& folder, const std::string& extension, uint64_t offset,
                             uint64_t length)
{
    return folder + "/" + std::to_string(offset / 512) + "." + extension + " " + std::to_string(offset) + " " +
           std::to_string(length);
}

// One row of an extractor table: the bytes with the hit at p, and what the
// extractor must decide.
struct extract_case {
    const char* what;
    bytes data;
    uint64_t p = 0;
    probe_options options = {};
    std::optional<uint64_t> resume;           // none: asks for a second chance
    std::vector<std::string> finds;  // find_line of each report
    std::string miss;                // part of the recorded reason; "" for a find
};

inline void check_cases(const char* type, const std::vector<extract_case>& cases, size_t entry = 0)
{
    for (const extract_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe(type, entry);
        probe_result got = probe.run(c.data, c.p, c.options);
        EXPECT_EQ(got.resume, c.resume);
        EXPECT_EQ(got.finds, c.finds);
        if (c.miss.empty()) {
            EXPECT_EQ(got.miss, "");
        } else {
            EXPECT_NE(got.miss.find(c.miss), std::string::npos) << "reason: " << got.miss;
        }
    }
}

// A real corpus file laid into a test image.
struct laid_file {
    corpus_file file;
    uint64_t offset = 0;
};

// An image of random bytes holding `names` (files of raw.img) in order, the
// first at `first`, each at a 512-byte boundary with 1 to 8 random sectors
// after the end of the one before.
inline bytes lay_out(const std::vector<std::string>& names, uint64_t first, std::vector<laid_file>& laid,
                     uint32_t seed = 7)
{
    bytes image = random_bytes(first, seed);
    uint64_t at = first;
    uint32_t gap_seed = seed;
    for (const std::string& name : names) {
        laid_file entry{corpus_entry(name), at};
        bytes file = corpus_bytes(entry.file);
        place(image, at, file);
        uint64_t end = at + file.size();
        uint64_t next = (end + 511) / 512 * 512 + 512 * (1 + ++gap_seed % 8);
        bytes gap = random_bytes(next - end, gap_seed);
        place(image, end, gap);
        at = next;
        laid.push_back(entry);
    }
    return image;
}

// The find of `folder` at `offset`, or none.
inline const found_file* find_at(const scan_recorder& recorder, const std::string& folder, uint64_t offset)
{
    for (const found_file* file : recorder.finds())
        if (file->parent->name == folder && file->offset == offset)
            return file;
    return nullptr;
}

// The carved bytes of `found` hash to the original file's SHA-256.
inline void expect_exact(const bytes& image, const found_file* found, const corpus_file& original)
{
    ASSERT_NE(found, nullptr) << original.name << " not found";
    EXPECT_EQ(found->length, original.length) << original.name;
    ASSERT_LE(found->offset + found->length, image.size()) << original.name;
    EXPECT_EQ(sha256_hex(image.data() + found->offset, found->length), original.sha256) << original.name;
}
