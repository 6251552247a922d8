// The FLAC walker: files made by ffmpeg's encoder (mono, and stereo with
// side channels and 32-bit samples), the metadata library's sample, and
// damage that must end the walk.
#include "engine/walk_flac.h"
#include "walk_support.h"

class FlacRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(FlacRealFile, FoundWhole)
{
    check_real_file(walk_flac, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tools, FlacRealFile,
                         testing::Values(real_file_case{"sound.flac", "flac"}, real_file_case{"stereo.flac", "flac"}));

TEST(FlacWalk, DamageEndsTheWalkBeforeTheFrameThatHoldsIt)
{
    const bytes file = read_fixture("stereo.flac");
    for (uint64_t at : {file.size() / 3, file.size() / 2, file.size() - 3}) {
        SCOPED_TRACE(at);
        bytes damaged = file;
        damaged[at] ^= 0x10;
        memory_source s(damaged.data(), damaged.size());
        walk_result r = walk_flac(s);
        ASSERT_TRUE(r);  // the frames before it stand
        EXPECT_LE(r.length, at);
        EXPECT_GT(r.length, at - std::min<uint64_t>(at, 64 * 1024));
    }
}

TEST(FlacWalk, NoFindWithoutFrames)
{
    struct no_find_case {
        const char* name;
        bytes file;
    };
    const bytes real = read_fixture("sound.flac");
    bytes header_only = read_fixture("camera/FLAC.flac");  // its author kept the metadata alone
    bytes noise(real.begin(), real.begin() + 42);           // the marker and STREAMINFO
    noise[4] |= 0x80;                                       // the last metadata block
    put(noise, random_bytes(8192, 12));
    bytes no_streaminfo = real;
    no_streaminfo[4] = (no_streaminfo[4] & 0x80) | 4;  // a comment block first
    const no_find_case cases[] = {
        {"metadata and no frame", header_only},
        {"random bytes after the metadata", noise},
        {"no STREAMINFO first", no_streaminfo},
    };
    for (const no_find_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        EXPECT_FALSE(walk_flac(s));
    }
}
