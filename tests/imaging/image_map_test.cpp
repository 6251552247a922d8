// The map of a disk image: ranges kept whole and in order as states change,
// and the text it is saved as read back exactly, or refused with the line.
#include <gtest/gtest.h>

#include "bridge/image_map.h"

namespace {

using S = image_state;

// Each case starts a fresh 1000-byte map and applies its steps in order. The expected list fixes
// the order of the spans and requires equal neighbours to be joined. For example, in "one range
// over several", {50, 200, read} covers the three small ranges set before it. That leaves untried
// 0..49, read 50..249 and untried 250..999.
TEST(ImageMap, SettingRangesSplitsAndJoinsThem)
{
    const struct {
        const char* what;
        std::vector<image_span> steps;  // set one after the other on a map of 1000 bytes
        std::vector<image_span> spans;
    } cases[] = {
        {"nothing set", {}, {{0, 1000, S::untried}}},
        {"the whole", {{0, 1000, S::read}}, {{0, 1000, S::read}}},
        {"in the middle", {{100, 50, S::unreadable}}, {{0, 100, S::untried}, {100, 50, S::unreadable}, {150, 850, S::untried}}},
        {"neighbours of one state join",
         {{0, 100, S::read}, {200, 100, S::read}, {100, 100, S::read}},
         {{0, 300, S::read}, {300, 700, S::untried}}},
        {"one range over several",
         {{100, 10, S::read}, {120, 10, S::skipped}, {140, 10, S::unreadable}, {50, 200, S::read}},
         {{0, 50, S::untried}, {50, 200, S::read}, {250, 750, S::untried}}},
        {"a hole punched in a range and filled again",
         {{0, 1000, S::read}, {500, 1, S::skipped}, {500, 1, S::read}},
         {{0, 1000, S::read}}},
        {"past the end is cut off", {{900, 500, S::unreadable}}, {{0, 900, S::untried}, {900, 100, S::unreadable}}},
        {"wholly past the end is nothing", {{1000, 10, S::read}}, {{0, 1000, S::untried}}},
        {"the first and last byte",
         {{0, 1, S::read}, {999, 1, S::read}},
         {{0, 1, S::read}, {1, 998, S::untried}, {999, 1, S::read}}},
    };
    // SCOPED_TRACE labels any failure with the case's name, since every case shares the same
    // checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image_map map(1000);
        for (const image_span& step : c.steps)
            map.set(step.start, step.length, step.state);
        EXPECT_EQ(map.spans(), c.spans);
        // Totals are summed from the expected spans, so bytes() is checked against the spans
        // themselves. Index 0 is untried, 1 skipped and 2 unreadable; any other state counts as
        // read. For example, "in the middle" gives 950 untried and 50 unreadable.
        uint64_t totals[4] = {};
        for (const image_span& span : c.spans)
            totals[span.state == S::untried ? 0 : span.state == S::skipped ? 1 : span.state == S::unreadable ? 2 : 3] +=
                span.length;
        EXPECT_EQ(map.bytes(S::untried), totals[0]);
        EXPECT_EQ(map.bytes(S::skipped), totals[1]);
        EXPECT_EQ(map.bytes(S::unreadable), totals[2]);
        EXPECT_EQ(map.bytes(S::read), totals[3]);
    }
}

// next() returns the first range of a state at or after a place, cut to begin there. Asking at 350
// inside 300..399 gives {350, 50}. Nothing remains at 650, the end of the last skipped range, or
// at 1000, the map's size.
TEST(ImageMap, NextFindsTheRangeOfAStateFromAPlace)
{
    image_map map(1000);
    map.set(0, 100, S::read);
    map.set(300, 100, S::skipped);
    map.set(600, 50, S::skipped);
    image_span span;
    ASSERT_TRUE(map.next(S::skipped, 0, &span));
    EXPECT_EQ(span, (image_span{300, 100, S::skipped}));
    ASSERT_TRUE(map.next(S::skipped, 350, &span));
    EXPECT_EQ(span, (image_span{350, 50, S::skipped})) << "begins where asked inside a range";
    ASSERT_TRUE(map.next(S::skipped, 400, &span));
    EXPECT_EQ(span, (image_span{600, 50, S::skipped}));
    EXPECT_FALSE(map.next(S::skipped, 650, &span));
    EXPECT_FALSE(map.next(S::unreadable, 0, &span));
    EXPECT_FALSE(map.next(S::untried, 1000, &span));
}

TEST(ImageMap, TextIsReadBackAsItWasWritten)
{
    // A size of 64 GiB and a mark at 5 GiB only round-trip if both the text and the parser keep
    // 64-bit offsets.
    image_map map(uint64_t(64) << 30);  // larger than 32 bits
    map.set(512, 4096, S::read);
    map.set(uint64_t(5) << 30, 1, S::unreadable);
    map.set((uint64_t(64) << 30) - 512, 512, S::skipped);
    const std::string text = map.text({"a comment", "another"});
    // rfind(..., 0) returns 0 only when the text begins with this prefix. Comments come first as
    // "# " lines, then the spans in order, with "?" for untried and "+" for read.
    EXPECT_EQ(text.rfind("# a comment\n# another\n0 512 ?\n512 4096 +\n", 0), 0u) << text;
    image_map back;
    std::string error;
    ASSERT_TRUE(image_map::parse(text, &back, &error)) << error;
    EXPECT_EQ(back.spans(), map.spans());
    EXPECT_EQ(back.size(), map.size());
    EXPECT_EQ(back.bytes(S::unreadable), 1u);
}

TEST(ImageMap, ALineBreakInACommentStaysInTheComment)
{
    image_map map(100);
    map.set(0, 10, S::read);
    image_map back;
    std::string error;
    // The comment holds a line break followed by "0 100 +". If the break ended the comment, that
    // text would be read as a span and the map read back would differ.
    ASSERT_TRUE(image_map::parse(map.text({"image: /tmp/a\n0 100 +\rb.img"}), &back, &error)) << error;
    EXPECT_EQ(back.spans(), map.spans());
}

TEST(ImageMap, ParsingJoinsNeighboursAndSkipsBlankAndCommentLines)
{
    image_map map;
    std::string error;
    // The "\r\n" ending is accepted. "0 10 +" and "10 5 +" join into one read span of 15; "-"
    // reads back as unreadable.
    ASSERT_TRUE(image_map::parse("\n# x\n0 10 +\r\n10 5 +\n\n15 5 -\n", &map, &error)) << error;
    EXPECT_EQ(map.spans(), (std::vector<image_span>{{0, 15, S::read}, {15, 5, S::unreadable}}));
}

TEST(ImageMap, ParsingRefusesWhatIsNotAMapAndSaysWhere)
{
    const struct {
        const char* what;
        const char* text;
        const char* error;
    } cases[] = {
        {"a gap", "0 10 +\n20 10 -\n", "line 2 starts at 20"},
        {"an overlap", "0 10 +\n5 10 -\n", "line 2 starts at 5"},
        {"not from 0", "# c\n10 10 +\n", "line 2 starts at 10"},
        {"an unknown state", "0 10 x\n", "line 1 is not"},
        {"a missing word", "0 10\n", "line 1 is not"},
        {"a word too many", "0 10 + 4\n", "line 1 is not"},
        {"a sign", "0 -10 +\n", "line 1 is not"},
        {"hexadecimal", "0x0 0x10 +\n", "line 1 is not"},
        {"a number too large", "0 99999999999999999999 +\n", "line 1 is not"},
        {"an empty range", "0 0 +\n", "line 1 has a length of 0"},
        {"past the end of numbers", "0 18446744073709551615 +\n18446744073709551615 1 -\n", "line 2 has a length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        image_map map;
        std::string error;
        EXPECT_FALSE(image_map::parse(c.text, &map, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

} // namespace
