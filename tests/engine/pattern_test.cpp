// Skip tables, comparison with the wildcard, the Horspool search and the
// search of a window of a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/extract.h"
#include "engine/pattern.h"

namespace {

const uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

std::vector<uint32_t> skip_table(const std::string& pattern, bool case_sensitive)
{
    std::vector<uint32_t> table(256);
    build_skip_table(bytes(pattern), table.data(), static_cast<int>(pattern.size()), case_sensitive);
    return table;
}

int64_t search(const std::string& pattern, const std::string& text, bool case_sensitive = true)
{
    search_pattern p;
    set_pattern(p, bytes(pattern), static_cast<int>(pattern.size()), case_sensitive);
    return pattern_find(p, bytes(text), text.size(), case_sensitive);
}

} // namespace

TEST(SkipTable, DistancesFromTheEnd)
{
    auto table = skip_table("abcb", true);
    EXPECT_EQ(table['a'], 3u);
    EXPECT_EQ(table['b'], 0u);  // the last position wins over the earlier 'b'
    EXPECT_EQ(table['c'], 1u);
    EXPECT_EQ(table['z'], 4u);
}

TEST(SkipTable, CaseInsensitiveSetsBothCases)
{
    auto table = skip_table("<html", false);
    EXPECT_EQ(table['L'], 0u);
    EXPECT_EQ(table['l'], 0u);
    EXPECT_EQ(table['H'], 3u);
    EXPECT_EQ(table['<'], 4u);
    EXPECT_EQ(skip_table("<html", true)['L'], 5u);
}

TEST(SkipTable, WildcardLowersEveryEntry)
{
    auto last = skip_table("ab?", true);
    for (uint32_t entry : last)
        EXPECT_EQ(entry, 0u);
    auto middle = skip_table("a?c", true);
    EXPECT_EQ(middle['z'], 1u);
    EXPECT_EQ(middle['a'], 1u);  // the wildcard after it lowered it
    EXPECT_EQ(middle['c'], 0u);
}

TEST(PatternCompare, Cases)
{
    struct row {
        std::string pattern, data;
        bool case_sensitive;
        int32_t expected;
    };
    const row rows[] = {
        {"", "x", true, 0},
        {"GIF8", "GIF8", true, 0},
        {"G?F8", "GxF8", true, 0},
        {"GIF8", "GIF9", true, '8' - '9'},
        {"<html", "<HtMl", false, 0},
        {"<html", "<HtMl", true, 'h' - 'H'},
        {"\xFF", "\x01", true, 0xFF - 0x01},  // compared as unsigned bytes
        {"z", "Z", false, 0},
        {"{", "[", false, '{' - '['},          // 0x7B lies above the letter range
        {"@", "`", false, '@' - '`'},          // 0x40 is below the range
    };
    for (const row& r : rows)
        EXPECT_EQ(pattern_compare(bytes(r.pattern), bytes(r.data), static_cast<int>(r.pattern.size()),
                                  r.case_sensitive),
                  r.expected)
            << r.pattern << " / " << r.data;
}

TEST(PatternSearch, FindsFirstMatchOnly)
{
    EXPECT_EQ(search("moov", "xxmoovmoov"), 2);
    EXPECT_EQ(search("moov", "moo"), -1);
    EXPECT_EQ(search("moov", "xxxmoo"), -1);  // a match may not run past the bytes
    EXPECT_EQ(search("</html>", "text</HTML>", false), 4);
    EXPECT_EQ(search("</html>", "text</HTML>", true), -1);
    EXPECT_EQ(search("a?c", "zzabcz"), 2);
    EXPECT_EQ(search("", "anything"), 0);
}

TEST(PatternSearch, WithEmbeddedZeros)
{
    std::string pattern("\0\0\x01\xBA", 4);
    std::string text("\x01\0\0\0\x01\xBA\0", 7);
    EXPECT_EQ(search(pattern, text), 2);
}

TEST(PatternSearch, AgreesWithANaiveSearchOnRandomBytes)
{
    // Small alphabets make partial matches common; both search paths (the
    // scan to the least common byte and the skip table) must give the first
    // match. Zeros, FF and spaces put that byte anywhere in the pattern.
    std::mt19937 generator(42);
    const std::string letters("ab\0\xFF c", 6);
    for (int round = 0; round < 4000; ++round) {
        size_t alphabet = 2 + round % 5;
        std::string text(1 + generator() % 300, 'a');
        for (char& c : text)
            c = letters[generator() % alphabet];
        std::string pattern(1 + generator() % 5, 'a');
        for (char& c : pattern)
            c = generator() % 7 == 0 ? '?' : letters[generator() % alphabet];
        bool case_sensitive = generator() % 2;
        if (!case_sensitive)
            for (char& c : text)
                if (generator() % 2)
                    c = static_cast<char>(std::toupper(c));
        int64_t expected = -1;
        for (size_t at = 0; at + pattern.size() <= text.size() && expected < 0; ++at)
            if (pattern_compare(bytes(pattern), bytes(text) + at, static_cast<int>(pattern.size()), case_sensitive) == 0)
                expected = static_cast<int64_t>(at);
        ASSERT_EQ(search(pattern, text, case_sensitive), expected) << pattern << " in " << text;
    }
}

namespace {

// Hands out the bytes of `source` in steps of `step` bytes at most, as a
// bytes-on-demand buffer does, and clears what it has not handed out yet.
class stepping_loader : public byte_loader {
public:
    stepping_loader(const std::string& source, uint64_t step) : source_(source), buffer_(source.size() + 512, 0), step_(step) {}
    bool fill(uint64_t end) override
    {
        while (loaded_ < end) {
            uint64_t take = std::min<uint64_t>(step_, source_.size() - loaded_);
            std::memcpy(buffer_.data() + loaded_, source_.data() + loaded_, take);
            loaded_ += take;
        }
        return true;
    }
    byte_view view() { return byte_view{buffer_.data(), source_.size(), 512, this}; }

private:
    std::string source_;
    std::vector<uint8_t> buffer_;
    uint64_t step_;
};

} // namespace

TEST(FindInWindow, FetchesOnlyAsFarAsTheFirstMatchAndFindsMatchesAcrossFetches)
{
    const std::string marker = "%%EOF";
    struct find_case {
        const char* what;
        uint64_t at;          // where the marker lies, or npos
        uint64_t step;        // bytes per fetch
        uint64_t window;
        std::optional<uint64_t> found;
        uint64_t most_loaded;  // the loader holds at most this much afterwards
    };
    const uint64_t none = std::string::npos;
    const find_case cases[] = {
        {"in the first fetch", 100, 4096, 60000, 100, 4096},
        {"across two fetches", 4094, 4096, 60000, 4094, 8192},
        {"across byte-wise fetches", 5000, 1, 60000, 5000, 5005},
        {"absent: fetched to the window's end", none, 1000, 30000, std::nullopt, 30000},
        {"beyond the window", 40000, 1000, 30000, std::nullopt, 30000},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data(50000, 'x');
        if (c.at != none)
            data.replace(c.at, marker.size(), marker);
        data.replace(45000, marker.size(), marker);  // a later match that must not be taken
        stepping_loader loader(data, c.step);
        search_pattern pattern;
        set_pattern(pattern, bytes(marker), static_cast<int>(marker.size()), true);
        EXPECT_EQ(find_in_window(pattern, loader.view(), 0, c.window, true), c.found);
        EXPECT_LE(loader.loaded(), c.most_loaded);
    }
}

namespace {

// The source as an end-marker search reads it past its buffer.
class vector_source : public source_bytes {
public:
    explicit vector_source(const std::string& bytes) : bytes_(bytes) {}
    uint64_t read(uint64_t offset, uint64_t length, uint8_t* into) override
    {
        if (offset >= bytes_.size())
            return 0;
        length = std::min<uint64_t>(length, bytes_.size() - offset);
        std::memcpy(into, bytes_.data() + offset, length);
        return length;
    }

private:
    const std::string& bytes_;
};

} // namespace

// Hit after hit over the same bytes, with buffers that are windows on the
// source (chunks, second-chance reads), the remembered searches give what
// a search of each window alone gives: the first match the buffer holds,
// none when the window holds none, and "the data ended" when the match or
// the window's end lies past the buffer.
TEST(FindMarker, RememberedSearchesAgreeWithASearchOfEachWindow)
{
    std::mt19937 generator(7);
    const std::string marker("\0\0\x01\xB9", 4);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Mostly zeros, with markers far apart or close together, and their
        // last two bytes without the first, so that a search may stop in
        // the middle of one.
        std::string source(200000, '\0');
        const int markers = round % 3 == 0 ? 2 : round % 3 == 1 ? 50 : 2000;
        for (int i = 0; i < markers; ++i)
            source.replace(generator() % (source.size() - 4), 4, i % 3 ? marker : std::string("\x01\xB9\x01\xB9"));
        vector_source reader(source);
        marker_searches searches;
        searches.source = &reader;
        searches.source_end = source.size();
        search_pattern pattern;
        set_pattern(pattern, bytes(marker), 4, true);
        type_entry entry;

        uint64_t hit = 0;
        for (int call_number = 0; call_number < 300 && hit < source.size(); ++call_number) {
            // The buffer: from some way before the hit to a chunk's end or a read's length.
            const uint64_t base = hit - std::min<uint64_t>(hit, generator() % 3000);
            const uint64_t size = std::min<uint64_t>(source.size() - base, 1 + generator() % 60000);
            const uint64_t window = 1 + generator() % (round % 2 ? 300 : 50000);
            const uint64_t p = hit - base;
            if (p >= size)
                break;
            const byte_view view{reinterpret_cast<const uint8_t*>(source.data()) + base, size, 0};
            const extract_call call{entry, view, p, p, size - p, base, false, true, 512, nullptr, nullptr,
                                    source.size(), &searches};
            const uint64_t from = p + generator() % 8;

            const uint64_t first = base + from;
            const uint64_t end = std::min<uint64_t>(source.size(), first + window);
            std::optional<uint64_t> match;
            for (uint64_t at = first; at + 4 <= end && !match; ++at)
                if (source.compare(at, 4, marker) == 0)
                    match = at;
            marker_find expected;
            if (!match)
                expected.whole = true;
            else if (*match + 4 <= base + size)
                expected = {*match - base, true};

            const marker_find got = find_marker(call, pattern, from, window);
            ASSERT_EQ(got.at, expected.at) << "hit " << hit << " from " << from << " window " << window;
            ASSERT_EQ(got.whole, expected.whole) << "hit " << hit << " from " << from << " window " << window;
            // Mostly forward, as the loop goes, sometimes back.
            hit = generator() % 10 == 0 ? generator() % source.size() : hit + generator() % (round % 2 ? 200 : 4000);
        }
    }
}
