// The RIFF walker: WebP, AVI (with OpenDML's AVIX chunks) and WAVE.
#include "engine/walk_riff.h"
#include "walk_support.h"

namespace {

bytes riff(std::string_view form, std::string_view first_chunk, uint32_t body)
{
    bytes b;
    put(b, "RIFF");
    put_le32(b, 4 + 8 + body);
    put(b, form);
    put(b, first_chunk);
    put_le32(b, body);
    b.resize(b.size() + body + (body & 1), 0x33);
    return b;
}

walk_result walk_bytes(const bytes& b)
{
    memory_source s(b.data(), b.size());
    return walk_riff(s);
}

} // namespace

class RiffRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(RiffRealFile, FoundWholeWithItsKind)
{
    check_real_file(walk_riff, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolsAndCameras, RiffRealFile,
                         testing::Values(real_file_case{"photo.webp", "webp"}, real_file_case{"clip.avi", "avi"},
                                         real_file_case{"sound.wav", "wav"},
                                         real_file_case{"sound_rf64.wav", "wav"},
                                         real_file_case{"camera/RIFF.webp", "webp"}));

// An AVI over 1 GiB goes on in AVIX chunks; the file is all of them, and
// ends where something else follows.
TEST(RiffWalk, OpenDmlExtensionsArePartOfTheAvi)
{
    const bytes avi = read_fixture("clip.avi");
    bytes b = avi;
    bytes extension = riff("AVIX", "LIST", 5000);
    put(b, extension);
    extension = riff("AVIX", "LIST", 1001);  // odd: padded to an even length
    put(b, extension);
    const uint64_t length = b.size();
    put(b, riff("AVI ", "LIST", 100));  // the next file
    put(b, random_bytes(100, 4));
    counting_source s(b);
    walk_result r = walk_riff(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.kind, "avi");
    EXPECT_EQ(r.length, length);
    // A header per RIFF: the clip's frames are never read.
    EXPECT_LE(s.bytes_read, 200u);

    // The last extension cut short: the file needs all of it.
    counting_source cut(b.data(), length - 10);
    r = walk_riff(cut);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.needed, length);
}

TEST(RiffWalk, HandMadeHeaders)
{
    struct header_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        uint64_t needed;
    };
    std::vector<header_case> cases;
    {
        bytes b = riff("WEBP", "VP8L", 101);
        cases.push_back({"an odd size and its pad byte", b, b.size(), 0});
        b.pop_back();
        cases.push_back({"an odd size at the source's end, without its pad byte", b, b.size(), 0});
    }
    {
        bytes b = riff("WEBP", "VP8X", 100);
        b[4] = 0xFF, b[5] = 0xFF, b[6] = 0xFF, b[7] = 0x7F;
        cases.push_back({"a size past the source", b, 0, 8 + 0x7FFFFFFFull + 1});
    }
    cases.push_back({"a WebP whose first chunk is no picture", riff("WEBP", "EXIF", 100), 0, 0});
    cases.push_back({"an AVI whose first chunk is no list", riff("AVI ", "JUNK", 100), 0, 0});
    cases.push_back({"a form of no known kind", riff("CDXA", "fmt ", 100), 0, 0});
    {
        bytes b = riff("WAVE", "fmt ", 100);
        b[4] = 3, b[5] = 0, b[6] = 0, b[7] = 0;
        cases.push_back({"a size below the form and a chunk header", b, 0, 0});
    }
    {
        bytes b = riff("WAVE", "fmt ", 100);
        b[12] = 0x01;
        cases.push_back({"a WAVE whose first chunk id is not text", b, 0, 0});
    }
    {
        bytes b = read_fixture("sound_rf64.wav");
        b[27] = 0x01;  // the ds64 chunk's RIFF size past 72 PiB
        cases.push_back({"an RF64 size past the source", b, 0, 8 + (uint64_t(1) << 56) + 0x158D0});
    }
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        walk_result r = walk_bytes(c.file);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
    }
}
