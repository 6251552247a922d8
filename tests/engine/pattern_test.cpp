// Skip tables, comparison with the wildcard and the Horspool search.
#include <gtest/gtest.h>

#include <random>
#include <string>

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
    // first-byte scan and the skip table) must give the first match.
    std::mt19937 generator(42);
    for (int round = 0; round < 2000; ++round) {
        int alphabet = 2 + round % 4;
        std::string text(1 + generator() % 300, 'a');
        for (char& c : text)
            c = static_cast<char>('a' + generator() % alphabet);
        std::string pattern(1 + generator() % 5, 'a');
        for (char& c : pattern)
            c = generator() % 7 == 0 ? '?' : static_cast<char>('a' + generator() % alphabet);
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
