// Previews of today's photo kinds: HEIC, AVIF and WebP made by heif-enc and
// cwebp from one test card, real camera RAW files (their image data trimmed
// by the metadata libraries' authors, the previews sometimes kept), and TIFF
// directories laid around real JPEGs to show which preview is chosen and
// that a directory pointing outside the file or at itself is survived.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "inspect/picture_decode.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct picture {
    int width = 0;
    int height = 0;
    std::unique_ptr<unsigned char, decltype(&std::free)> rgb{nullptr, std::free};
    bool ok() const { return rgb != nullptr; }
};

picture decode(picture_family family, const std::vector<uint8_t>& bytes)
{
    picture out;
    out.rgb.reset(decode_picture_rgb(family, bytes.data(), bytes.size(), &out.width, &out.height));
    return out;
}

picture decode_jpeg(const std::vector<uint8_t>& bytes)
{
    picture out;
    out.rgb.reset(decode_jpeg_rgb(bytes.data(), bytes.size(), &out.width, &out.height));
    return out;
}

// How far two pictures of one size are apart, per channel on average.
double mean_difference(const picture& a, const picture& b)
{
    const size_t count = size_t(a.width) * size_t(a.height) * 3;
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += std::abs(int(a.rgb.get()[i]) - int(b.rgb.get()[i]));
    return sum / double(count);
}

TEST(PictureDecode, FamiliesByExtension)
{
    struct {
        const char* name;
        picture_family family;
    } cases[] = {
        {"15282.jpg", picture_family::toolkit}, {"1.png", picture_family::toolkit},
        {"9.heic", picture_family::heif},       {"9.avif", picture_family::heif},
        {"9.webp", picture_family::webp},       {"9.cr3", picture_family::raw},
        {"9.nef", picture_family::raw},         {"9.raf", picture_family::raw},
        {"9.dng", picture_family::raw},         {"9.mp4", picture_family::none},
        {"9.mts", picture_family::none},        {"noextension", picture_family::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(int(picture_family_of(extension_of(c.name))), int(c.family)) << c.name;
}

// The HEIF, AVIF and WebP files were made from the JPEG's test card: each
// decodes to its size and, give or take the lossy coding, its colours (a
// swapped channel or a wrong stride would be far off).
TEST(PictureDecode, ModernKindsShowTheTestCard)
{
    const picture card = decode_jpeg(fixture("photo.jpg"));
    ASSERT_TRUE(card.ok());
    struct {
        const char* name;
        picture_family family;
    } cases[] = {
        {"photo.heic", picture_family::heif},
        {"photo.avif", picture_family::heif},
        {"photo.webp", picture_family::webp},
    };
    for (const auto& c : cases) {
        const picture shown = decode(c.family, fixture(c.name));
        ASSERT_TRUE(shown.ok()) << c.name;
        EXPECT_EQ(shown.width, card.width) << c.name;
        EXPECT_EQ(shown.height, card.height) << c.name;
        EXPECT_LT(mean_difference(shown, card), 20.0) << c.name;
    }
}

// Real camera files: the largest preview that decodes, or none where the
// trimming took it (the directories then point past the file's end).
TEST(PictureDecode, CameraRawPreviews)
{
    const picture_family raw = picture_family::raw;
    struct {
        const char* name;
        picture_family family;
        int width;  // 0: no preview
        int height;
    } cases[] = {
        {"camera/Canon-R6-pruned.CR3", raw, 1620, 1080},  // PRVW, not THMB's 160x120
        {"camera/FujiFilm.raf", raw, 160, 120},           // the header's JPEG, trimmed to 8x8, holds a larger thumbnail
        {"camera/Panasonic.rw2", raw, 8, 8},              // JpgFromRaw
        {"camera/CanonRaw.cr2", raw, 0, 0},
        {"camera/Nikon.nef", raw, 0, 0},
        {"camera/DNG.dng", raw, 0, 0},
        {"camera/QuickTime.heic", picture_family::heif, 0, 0},  // a HEIF header without its coded data
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = fixture(c.name);
        ASSERT_FALSE(bytes.empty()) << c.name;
        const picture shown = decode(c.family, bytes);
        if (c.width == 0) {
            EXPECT_FALSE(shown.ok()) << c.name;
            continue;
        }
        ASSERT_TRUE(shown.ok()) << c.name;
        EXPECT_EQ(shown.width, c.width) << c.name;
        EXPECT_EQ(shown.height, c.height) << c.name;
    }
}

// A little-endian TIFF around two real JPEGs, as RAW files lay them out.
class tiff_builder {
public:
    struct entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    tiff_builder() { bytes_ = {'I', 'I', 42, 0, 0, 0, 0, 0}; }
    uint32_t append(const std::vector<uint8_t>& data)
    {
        const uint32_t at = uint32_t(bytes_.size());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        return at;
    }
    // A directory; returns where it is. `next` is patched in by link().
    uint32_t directory(const std::vector<entry>& entries)
    {
        const uint32_t at = uint32_t(bytes_.size());
        put16(uint16_t(entries.size()));
        for (const entry& e : entries) {
            put16(e.tag);
            put16(e.type);
            put32(e.count);
            put32(e.value);
        }
        put32(0);
        return at;
    }
    void set_first(uint32_t directory) { patch32(4, directory); }
    void link(uint32_t directory, uint32_t next)
    {
        const uint16_t count = uint16_t(bytes_[directory] | bytes_[directory + 1] << 8);
        patch32(directory + 2 + count * 12u, next);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void put16(uint16_t v)
    {
        bytes_.push_back(uint8_t(v));
        bytes_.push_back(uint8_t(v >> 8));
    }
    void put32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(uint8_t(v >> (8 * i)));
    }
    void patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> bytes_;
};

TEST(PictureDecode, TiffDirectoriesPointAtThePreviews)
{
    const std::vector<uint8_t> large = fixture("photo.jpg");       // 128x96
    const std::vector<uint8_t> small = fixture("camera/Nikon.jpg");  // 8x8, shorter
    ASSERT_GT(large.size(), small.size());
    const picture large_picture = decode_jpeg(large);
    ASSERT_TRUE(large_picture.ok());

    enum class layout { strip_and_subifd, chain_and_exif, self_loop, past_the_end };
    struct {
        const char* what;
        layout how;
        size_t previews;  // found whole within the bytes
        bool large_shown;
    } cases[] = {
        {"IFD0's JPEG strip and a SubIFD's JPEGInterchangeFormat", layout::strip_and_subifd, 2, true},
        {"IFD1 in the chain and the Exif directory", layout::chain_and_exif, 2, true},
        {"a directory whose next is itself", layout::self_loop, 1, false},
        {"a length that runs past the file's end", layout::past_the_end, 1, false},
    };
    for (const auto& c : cases) {
        tiff_builder tiff;
        const uint32_t small_at = tiff.append(small);
        const uint32_t small_length = uint32_t(small.size());
        switch (c.how) {
        case layout::strip_and_subifd: {
            const uint32_t large_at = tiff.append(large);
            const uint32_t sub = tiff.directory({{0x0201, 4, 1, large_at}, {0x0202, 4, 1, uint32_t(large.size())}});
            tiff.set_first(tiff.directory({{0x0103, 3, 1, 6}, {0x0111, 4, 1, small_at}, {0x0117, 4, 1, small_length},
                                           {0x014A, 4, 1, sub}}));
            break;
        }
        case layout::chain_and_exif: {
            const uint32_t large_at = tiff.append(large);
            const uint32_t exif = tiff.directory({{0x0201, 4, 1, large_at}, {0x0202, 4, 1, uint32_t(large.size())}});
            const uint32_t first = tiff.directory({{0x8769, 4, 1, exif}});
            tiff.link(first, tiff.directory({{0x0201, 4, 1, small_at}, {0x0202, 4, 1, small_length}}));
            tiff.set_first(first);
            break;
        }
        case layout::self_loop: {
            const uint32_t first = tiff.directory({{0x0201, 4, 1, small_at}, {0x0202, 4, 1, small_length}});
            tiff.link(first, first);
            tiff.set_first(first);
            break;
        }
        case layout::past_the_end: {
            // The large JPEG comes last, its length one byte more than the file holds.
            const uint32_t first = tiff.directory({{0x0201, 4, 1, small_at}, {0x0202, 4, 1, small_length}});
            const uint32_t directory_size = 2 + 2 * 12 + 4;
            const uint32_t large_at = uint32_t(tiff.bytes().size()) + directory_size;
            tiff.link(first, tiff.directory({{0x0201, 4, 1, large_at}, {0x0202, 4, 1, uint32_t(large.size() + 1)}}));
            ASSERT_EQ(tiff.append(large), large_at);
            tiff.set_first(first);
            break;
        }
        }
        const std::vector<uint8_t>& bytes = tiff.bytes();
        const std::vector<embedded_jpeg> found = raw_previews(bytes.data(), bytes.size());
        EXPECT_EQ(found.size(), c.previews) << c.what;
        for (const embedded_jpeg& preview : found)
            EXPECT_LE(preview.offset + preview.length, bytes.size()) << c.what;
        const picture shown = decode(picture_family::raw, bytes);
        ASSERT_TRUE(shown.ok()) << c.what;
        EXPECT_EQ(shown.width == large_picture.width && shown.height == large_picture.height, c.large_shown) << c.what;
    }
}

// Whatever a file is cut to, what is found lies within the bytes there are,
// and decoding it neither crashes nor reads past the end (the sanitizer
// build watches).
TEST(PictureDecode, CutFilesAreSurvived)
{
    struct {
        const char* name;
        picture_family family;
    } files[] = {{"camera/Canon-R6-pruned.CR3", picture_family::raw},
                 {"camera/FujiFilm.raf", picture_family::raw},
                 {"camera/Panasonic.rw2", picture_family::raw},
                 {"photo.heic", picture_family::heif},
                 {"photo.webp", picture_family::webp}};
    for (const auto& [name, family] : files) {
        const std::vector<uint8_t> whole = fixture(name);
        ASSERT_FALSE(whole.empty()) << name;
        for (size_t cut : {size_t(0), size_t(7), size_t(100), whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
            std::vector<uint8_t> bytes(whole.begin(), whole.begin() + std::min(cut, whole.size()));
            for (const embedded_jpeg& preview : raw_previews(bytes.data(), bytes.size()))
                EXPECT_LE(preview.offset + preview.length, bytes.size()) << name << " cut at " << cut;
            decode(family, bytes);
        }
    }
}

}  // namespace
