// The MP3 and Ogg walkers: files made by ffmpeg, the metadata library's
// samples, and frames and pages built by hand.
#include "engine/walk_audio.h"
#include "walk_support.h"

class Mp3RealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(Mp3RealFile, FoundWhole)
{
    check_real_file(walk_mp3, GetParam());
}

// Each case pairs a fixture with the kind the walk must report, and check_real_file runs the given
// walker over it.
INSTANTIATE_TEST_SUITE_P(Tools, Mp3RealFile,
                         testing::Values(real_file_case{"sound.mp3", "mp3"},
                                         real_file_case{"sound_untagged.mp3", "mp3"}));

class OggRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(OggRealFile, FoundWhole)
{
    check_real_file(walk_ogg, GetParam());
}

// The Vorbis sample's last page was cut by its author: 28 bytes of a page
// that claims 174 segments.
INSTANTIATE_TEST_SUITE_P(ToolsAndSamples, OggRealFile,
                         testing::Values(real_file_case{"sound.ogg", "ogg"}, real_file_case{"sound.opus", "opus"},
                                         real_file_case{"camera/Opus.opus", "opus"},
                                         real_file_case{"camera/Vorbis.ogg", "ogg", 28}));

namespace {

// An MPEG-1 Layer III frame at 128 kbit/s, 44.1 kHz: 417 bytes, 418 padded.
bytes mp3_frame(bool padded = false)
{
    // The 0x02 bit of the third header byte marks a padded frame, which is one byte longer: 418
    // bytes instead of 417.
    bytes b{0xFF, 0xFB, static_cast<uint8_t>(0x90 | (padded ? 0x02 : 0)), 0x64};
    // The body is all 0x55, so no byte inside a frame is 0xFF, and none can look like the start of
    // another frame's header.
    b.resize(padded ? 418 : 417, 0x55);
    return b;
}

// Every third frame from the second on is padded (indexes 1, 4, 7, ...), so ten frames come to 10
// * 417 + 3 = 4173 bytes.
bytes frames(int n)
{
    bytes b;
    for (int i = 0; i < n; ++i)
        put(b, mp3_frame(i % 3 == 1));
    return b;
}

// This is an ID3v2.4 tag with a body of zeros. The ten-byte header ends with the body's size as
// four 7-bit bytes, so a body of 300 is written 0, 0, 2, 44 and the tag is 310 bytes.
bytes id3v2(uint32_t body)
{
    bytes b{'I', 'D', '3', 4, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7)
        b.push_back(static_cast<uint8_t>((body >> shift) & 0x7F));
    b.resize(10 + body, 0);
    return b;
}

} // namespace

TEST(Mp3Walk, HandMadeStreams)
{
    struct mp3_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
    };
    std::vector<mp3_case> cases;
    {
        bytes b = frames(10);
        const uint64_t length = b.size();
        put(b, random_bytes(500, 6));
        cases.push_back({"frames, padded and not, then other bytes", b, length});
    }
    {
        // With a tag in front and a 128-byte block starting with TAG behind, two frames are a find
        // and the length takes in both tags. Three frames with no tag, below, are not a find.
        bytes b = id3v2(300);
        put(b, frames(2));
        bytes v1(128, 0);
        v1[0] = 'T', v1[1] = 'A', v1[2] = 'G';
        put(b, v1);
        cases.push_back({"tags before and after", b, b.size()});
    }
    cases.push_back({"frames too few without a tag", frames(3), 0});
    {
        // Frame index 5 is unpadded, so cutting 100 bytes leaves 317 bytes of it. The five whole
        // frames before it hold two padded ones, which gives 5 * 417 + 2.
        bytes b = frames(6);
        b.resize(b.size() - 100);
        cases.push_back({"a last frame cut short is left out", b, 5 * 417 + 2});
    }
    {
        bytes b = frames(5);
        bytes other = mp3_frame();
        other[2] = 0x94;  // 48 kHz: another stream's frame
        const uint64_t length = b.size();
        put(b, other);
        cases.push_back({"a frame of another sample rate ends the stream", b, length});
    }
    {
        bytes b = id3v2(100);
        put(b, random_bytes(1000, 8));
        cases.push_back({"a tag and no frame", b, 0});
    }
    {
        bytes b = frames(8);
        // Only the first frame's layer changes. The seven Layer III frames after it must still not
        // be found once the stream's first frame is rejected.
        b[1] = 0xFD;  // Layer II
        cases.push_back({"a frame of another layer first", b, 0});
    }
    for (const mp3_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        EXPECT_EQ(walk_mp3(s).length, c.length);
    }
    const bytes sample = read_fixture("camera/MP3.mp3");
    memory_source s(sample.data(), sample.size());
    EXPECT_FALSE(walk_mp3(s)) << "the sample's tags hold a frame header and no frame";
}

namespace {

// The page has version 0 and every field left zero except the flags and the little-endian serial
// at offset 14. Then come the lacing table and a body that begins with start and is padded with
// 0x44. start must be no longer than body.
bytes ogg_page(uint8_t flags, uint32_t serial, uint32_t body, std::string_view start = {})
{
    bytes b{'O', 'g', 'g', 'S', 0, flags};
    b.resize(14, 0);
    put_le32(b, serial);
    b.resize(26, 0);
    std::vector<uint8_t> segments;
    // Lacing splits the body into 255-byte segments and ends on one value under 255. A body of 600
    // gives 255, 255, 90, and a body of exactly 255 gives 255, 0.
    for (uint32_t left = body;; left -= 255) {
        segments.push_back(static_cast<uint8_t>(std::min<uint32_t>(left, 255)));
        if (left < 255)
            break;
    }
    b.push_back(static_cast<uint8_t>(segments.size()));
    put(b, segments);
    put(b, start);
    b.resize(b.size() + body - start.size(), 0x44);
    return b;
}

} // namespace

TEST(OggWalk, HandMadePages)
{
    struct ogg_case {
        const char* name;
        bytes file;
        uint64_t length;
        std::string_view kind;
    };
    std::vector<ogg_case> cases;
    {
        // Flag 0x02 begins a stream and 0x04 ends it. The OpusHead at the start of the first page
        // makes the kind opus. A new begin page after the end is left out, even with the same
        // serial.
        bytes b = ogg_page(0x02, 1, 30, "OpusHead");
        put(b, ogg_page(0x00, 1, 600));
        put(b, ogg_page(0x04, 1, 100));
        const uint64_t length = b.size();
        put(b, ogg_page(0x02, 1, 30));  // the next file, the same serial
        cases.push_back({"one stream to its last page", b, length, "opus"});
    }
    {
        // Two streams are begun before any data, and their pages interleave. The length runs to
        // the end page of the stream ended last, and the kind is the generic ogg.
        bytes b = ogg_page(0x02, 1, 30);
        put(b, ogg_page(0x02, 2, 30));
        put(b, ogg_page(0x00, 1, 300));
        put(b, ogg_page(0x04, 1, 10));
        put(b, ogg_page(0x00, 2, 300));
        put(b, ogg_page(0x04, 2, 10));
        cases.push_back({"two streams, to the end of the last", b, b.size(), "ogg"});
    }
    {
        // Serial 9 begins after data pages of serial 1, so it starts another file and the length
        // stops before it.
        bytes b = ogg_page(0x02, 1, 30);
        put(b, ogg_page(0x00, 1, 300));
        const uint64_t length = b.size();
        put(b, ogg_page(0x02, 9, 30));
        cases.push_back({"a stream begun after data is another file's", b, length, "ogg"});
    }
    {
        bytes b = ogg_page(0x02, 1, 30);
        put(b, ogg_page(0x00, 1, 300));
        const uint64_t length = b.size();
        put(b, bytes(4000, 0));
        cases.push_back({"a stream never ended, then zeros", b, length, "ogg"});
    }
    cases.push_back({"a first page that begins no stream", ogg_page(0x00, 1, 30), 0, ""});
    for (const ogg_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        walk_result r = walk_ogg(s);
        EXPECT_EQ(r.length, c.length);
        // The kind is compared only for finds.
        if (r) {
            EXPECT_EQ(r.kind, c.kind);
        }
    }
}

TEST(AudioWalk, RandomBytesAreNoFind)
{
    const bytes noise = random_bytes(1 << 20, 10);
    // A walk starts at each 0xFF in a mebibyte of noise, always leaving at least two bytes in the
    // source.
    for (uint64_t at = 0; at + 1 < noise.size(); ++at) {
        if (noise[at] != 0xFF)
            continue;
        memory_source s(noise.data() + at, noise.size() - at);
        ASSERT_FALSE(walk_mp3(s)) << "at " << at;
    }
}
