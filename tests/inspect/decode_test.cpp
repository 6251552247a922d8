// The decode check on the corpus's photos as they are (none may be called
// damaged) and as a disk damages them: a hole of zeros where sectors were
// lost, a second half that is another photo's data (a fragmented file read
// on as if whole), a file cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "inspect/decode_check.h"
#include "support/corpus.h"

namespace {

decode_result check(const std::vector<uint8_t>& bytes)
{
    memory_content memory(bytes);
    return check_decode(memory);
}

std::string state_name(decode_state state)
{
    switch (state) {
    case decode_state::intact: return "intact";
    case decode_state::damaged: return "damaged";
    case decode_state::unchecked: return "unchecked";
    }
    return "?";
}

std::vector<corpus_file> corpus_photos()
{
    std::vector<corpus_file> photos;
    for (const corpus_file& file : corpus_manifest("raw.img")) {
        if (file.format == "jpg" || file.format == "png" || file.format == "gif" || file.format == "bmp")
            photos.push_back(file);
    }
    return photos;
}

TEST(DecodeCheck, EveryCorpusPhotoIsIntact)
{
    REQUIRE_CORPUS();
    std::vector<corpus_file> photos = corpus_photos();
    ASSERT_FALSE(photos.empty());
    for (const corpus_file& photo : photos) {
        decode_result result = check(corpus_bytes(photo));
        EXPECT_EQ(state_name(result.state), "intact") << photo.name << ": " << result.reason << " (" << result.detail << ")";
    }
}

TEST(DecodeCheck, OtherFindsAreNotChecked)
{
    REQUIRE_CORPUS();
    for (const char* name : {"Documents/memo.pdf", "Video/clip_faststart_160x120.mov", "Archives/bundle.zip"}) {
        decode_result result = check(corpus_bytes(name));
        EXPECT_EQ(state_name(result.state), "unchecked") << name;
    }
}

enum class damage { hole, foreign_half, cut };

struct damage_case {
    std::string photo;
    damage kind;
    std::string state;  // what the check must say
    bool exact = false;  // the damage is dated to the very byte where it starts
};

// The photo with its damage, and the byte where the damage starts.
std::vector<uint8_t> damaged_copy(const std::string& name, damage kind, uint64_t* starts)
{
    std::vector<uint8_t> bytes = corpus_bytes(name);
    // Damage comes in whole sectors: at a sector boundary near the middle.
    const size_t half = bytes.size() / 2 / 512 * 512;
    *starts = half;
    switch (kind) {
    case damage::hole:
        std::memset(bytes.data() + half, 0, std::min<size_t>(4096, bytes.size() - half));
        break;
    case damage::foreign_half: {
        // The middle of another camera photo: its data, not its header.
        const std::string other = name == "DCIM/DSC_0008.JPG" ? "DCIM/DSC_0007.JPG" : "DCIM/DSC_0008.JPG";
        std::vector<uint8_t> donor = corpus_bytes(other);
        const size_t from = donor.size() / 2 / 512 * 512;
        std::memcpy(bytes.data() + half, donor.data() + from, std::min(bytes.size() - half, donor.size() - from));
        break;
    }
    case damage::cut:
        *starts = bytes.size() * 61 / 100 / 512 * 512;
        bytes.resize(*starts);
        break;
    }
    return bytes;
}

TEST(DecodeCheck, DamageOfEachKindIsFoundInEachFormat)
{
    REQUIRE_CORPUS();
    const damage_case cases[] = {
        // JPEG: the decoder meets the holes' zeros late, but the zeros date them.
        {"DCIM/DSC_0007.JPG", damage::hole, "damaged", true},
        {"DCIM/DSC_0008.JPG", damage::hole, "damaged", true},
        {"Pictures/pic_480x360.jpg", damage::hole, "damaged", true},
        {"Pictures/pic_progressive_800x600.jpg", damage::hole, "damaged", true},
        {"Pictures/edge_jpeg_no_app_320x240.jpg", damage::hole, "damaged", true},
        // Another photo's data has no marker to trip over: found, later.
        {"DCIM/DSC_0007.JPG", damage::foreign_half, "damaged"},
        {"DCIM/DSC_0008.JPG", damage::foreign_half, "damaged"},
        {"Pictures/pic_480x360.jpg", damage::foreign_half, "damaged"},
        {"Pictures/pic_progressive_800x600.jpg", damage::foreign_half, "damaged"},
        {"Pictures/edge_jpeg_no_app_320x240.jpg", damage::foreign_half, "damaged"},
        {"DCIM/DSC_0007.JPG", damage::cut, "damaged", true},
        {"DCIM/DSC_0008.JPG", damage::cut, "damaged", true},
        {"Pictures/pic_480x360.jpg", damage::cut, "damaged", true},
        {"Pictures/pic_progressive_800x600.jpg", damage::cut, "damaged", true},
        // PNG: CRCs and the zlib stream.
        {"Pictures/pic_320x200.png", damage::hole, "damaged"},
        {"Pictures/gradient_3000x3000.png", damage::hole, "damaged"},
        {"Pictures/edge_png_3001x64.png", damage::hole, "damaged"},
        {"Pictures/pic_320x200.png", damage::foreign_half, "damaged"},
        {"Pictures/gradient_3000x3000.png", damage::foreign_half, "damaged"},
        {"Pictures/pic_320x200.png", damage::cut, "damaged", true},
        {"Pictures/edge_png_3001x64.png", damage::cut, "damaged", true},
        // GIF: its LZW codes.
        {"Pictures/small_89a_160x120.gif", damage::hole, "damaged"},
        {"Pictures/small_87a_120x90.gif", damage::hole, "damaged"},
        {"Pictures/small_89a_160x120.gif", damage::foreign_half, "damaged"},
        {"Pictures/small_87a_120x90.gif", damage::foreign_half, "damaged"},
        {"Pictures/small_89a_160x120.gif", damage::cut, "damaged", true},
        // BMP pixels carry no check: only a file cut short shows.
        {"Pictures/bitmap24_200x150.bmp", damage::hole, "intact"},
        {"Pictures/bitmap24_200x150.bmp", damage::foreign_half, "intact"},
        {"Pictures/bitmap24_200x150.bmp", damage::cut, "damaged", true},
        {"Pictures/edge_bmp_topdown_160x120.bmp", damage::cut, "damaged", true},
    };
    const char* kinds[] = {"hole", "foreign half", "cut"};
    for (const damage_case& c : cases) {
        uint64_t starts = 0;
        std::vector<uint8_t> bytes = damaged_copy(c.photo, c.kind, &starts);
        decode_result result = check(bytes);
        const std::string what = c.photo + ", " + kinds[static_cast<int>(c.kind)];
        EXPECT_EQ(state_name(result.state), c.state) << what << ": " << result.reason;
        if (!result.damaged())
            continue;
        // Never before the damage: the bytes before it are the photo's own.
        EXPECT_GE(result.damaged_from, starts) << what;
        if (c.exact) {
            EXPECT_EQ(result.damaged_from, starts) << what << " (" << result.detail << ")";
        }
        EXPECT_GE(result.percent, 0) << what;
        EXPECT_LT(result.percent, 100) << what;
        const std::string expected = c.kind == damage::cut ? data_stops_text(result.percent) : data_corrupt_text(result.percent);
        if (c.exact) {
            EXPECT_EQ(result.reason, expected) << what;
        }
        EXPECT_FALSE(result.detail.empty()) << what;
    }
}

TEST(DecodeCheck, ThePercentFollowsThePictureNotTheHeaders)
{
    REQUIRE_CORPUS();
    // A sequential camera JPEG cut at 61% of its bytes stops about 61% down
    // the picture (its Exif thumbnail is a small part of it).
    uint64_t starts = 0;
    decode_result result = check(damaged_copy("DCIM/DSC_0008.JPG", damage::cut, &starts));
    EXPECT_NEAR(result.percent, 61, 3);
    EXPECT_EQ(result.reason, "the picture's data stops at " + std::to_string(result.percent) + "%");
    // A hole in the middle: the damage starts about half way.
    result = check(damaged_copy("DCIM/DSC_0008.JPG", damage::hole, &starts));
    EXPECT_NEAR(result.percent, 50, 5);
}

TEST(DecodeCheck, NoCutOfAPhotoPassesForWhole)
{
    REQUIRE_CORPUS();
    for (const corpus_file& photo : corpus_photos()) {
        std::vector<uint8_t> bytes = corpus_bytes(photo);
        // Twenty cuts through each file, and one a single byte short.
        std::vector<size_t> lengths{bytes.size() - 1};
        for (size_t i = 1; i < 20; ++i)
            lengths.push_back(bytes.size() * i / 20);
        for (size_t length : lengths) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
            decode_result result = check(cut);
            EXPECT_EQ(state_name(result.state), "damaged") << photo.name << " cut at " << length;
            EXPECT_LE(result.damaged_from, length) << photo.name << " cut at " << length;
        }
    }
}

TEST(DecodeCheck, ChecksumsAndStructureThatBreakElsewhere)
{
    REQUIRE_CORPUS();
    // A byte changed in a PNG's ancillary chunk: its CRC no longer matches.
    std::vector<uint8_t> png = corpus_bytes("Pictures/pic_320x200.png");
    const size_t ihdr_end = 8 + 8 + 13 + 4;  // the next chunk's data starts 8 bytes on
    ASSERT_NE(std::memcmp(png.data() + ihdr_end + 4, "IDAT", 4), 0) << "the first chunk after IHDR is ancillary";
    png[ihdr_end + 8] ^= 0x01;
    decode_result result = check(png);
    EXPECT_TRUE(result.damaged());
    EXPECT_NE(result.detail.find("CRC"), std::string::npos) << result.detail;

    // A GIF without its trailer.
    std::vector<uint8_t> gif = corpus_bytes("Pictures/small_89a_160x120.gif");
    gif.pop_back();
    result = check(gif);
    EXPECT_TRUE(result.damaged());
    EXPECT_EQ(result.reason, "the file ends before its end mark");

    // A JPEG whose frame header claims 65500 x 65500 pixels (the most the
    // decoder takes): beyond what one find may cost, so not checked rather
    // than decoded.
    std::vector<uint8_t> jpeg = corpus_bytes("Pictures/pic_480x360.jpg");
    bool patched = false;
    for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
            jpeg[at + 5] = jpeg[at + 7] = 0xFF;
            jpeg[at + 6] = jpeg[at + 8] = 0xDC;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    result = check(jpeg);
    EXPECT_EQ(state_name(result.state), "unchecked");
    EXPECT_EQ(result.reason, "too large to check");

    // A bitmap header whose bits per pixel no bitmap has.
    std::vector<uint8_t> bmp = corpus_bytes("Pictures/bitmap24_200x150.bmp");
    bmp[28] = 7;
    result = check(bmp);
    EXPECT_TRUE(result.damaged());
    EXPECT_EQ(result.damaged_from, 14u);
}

TEST(DecodeCheck, AFindIsReadFromItsSourceInPlace)
{
    REQUIRE_CORPUS();
    int fd = ::open(corpus_image_path("raw.img").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const corpus_file& photo : corpus_photos()) {
        source_content bytes(fd, photo.offset, photo.length);
        decode_result result = check_decode(bytes);
        EXPECT_EQ(state_name(result.state), "intact") << photo.name;
        EXPECT_EQ(bytes.unreadable(), 0u);
    }
    // The same find told one sector too short.
    corpus_file photo = corpus_entry("DCIM/DSC_0007.JPG");
    source_content short_bytes(fd, photo.offset, photo.length - 512);
    EXPECT_TRUE(check_decode(short_bytes).damaged());
    ::close(fd);
}

} // namespace
