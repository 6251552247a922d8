// The JPEG walker: pictures made by ImageMagick, exiftool and ffmpeg, camera
// samples, and marker sequences built by hand.
#include "engine/walk_jpeg.h"
#include "walk_support.h"

class JpegRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(JpegRealFile, FoundWhole)
{
    check_real_file(walk_jpeg, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolsAndCameras, JpegRealFile,
                         testing::Values(real_file_case{"photo.jpg", "jpg"},
                                         real_file_case{"photo_progressive.jpg", "jpg"},
                                         real_file_case{"photo_ffmpeg.jpg", "jpg"},
                                         real_file_case{"camera/Canon.jpg", "jpg"},
                                         real_file_case{"camera/Nikon.jpg", "jpg"},
                                         real_file_case{"camera/Apple.jpg", "jpg"}));

namespace {

bytes segment(uint8_t marker, const bytes& body)
{
    bytes b{0xFF, marker};
    b.push_back(static_cast<uint8_t>((body.size() + 2) >> 8));
    b.push_back(static_cast<uint8_t>(body.size() + 2));
    put(b, body);
    return b;
}

// A picture in hand-made segments around `scan_data`.
bytes picture(const bytes& scan_data, const bytes& app2 = {})
{
    bytes b{0xFF, 0xD8};
    put(b, segment(0xE0, bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    if (!app2.empty())
        put(b, segment(0xE2, app2));
    put(b, segment(0xDB, bytes(65, 1)));
    put(b, segment(0xC0, bytes{8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
    put(b, segment(0xC4, bytes(30, 2)));
    put(b, segment(0xDA, bytes{1, 1, 0, 0, 63, 0}));
    put(b, scan_data);
    put(b, bytes{0xFF, 0xD9});
    return b;
}

// An MP Index (little-endian) listing the picture and one more image of
// `size` bytes at `offset` from the index's byte order mark.
bytes mp_index(uint32_t offset, uint32_t size)
{
    bytes b{'M', 'P', 'F', 0, 'I', 'I', 0x2A, 0};
    put_le32(b, 8);
    put_le16(b, 1);
    put_le16(b, 0xB002), put_le16(b, 7), put_le32(b, 32), put_le32(b, 8 + 2 + 12 + 4);
    put_le32(b, 0);
    for (uint32_t e : {0x20030000u, 1000u, 0u, 0u})  // the picture itself: offset 0
        put_le32(b, e);
    for (uint32_t e : {0x00010002u, size, offset, 0u})
        put_le32(b, e);
    return b;
}

} // namespace

TEST(JpegWalk, HandMadeMarkerSequences)
{
    const bytes data{0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xFF, 0xD1, 0x78};
    struct jpeg_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        uint64_t needed;
    };
    std::vector<jpeg_case> cases;
    {
        bytes b = picture(data);
        const uint64_t length = b.size();
        put(b, random_bytes(300, 41));
        cases.push_back({"stuffed bytes, restarts and fill in the scan", b, length, 0});
    }
    {
        bytes scan = data;
        put(scan, segment(0xC4, bytes(20, 3)));  // a progressive picture's next tables and scan
        put(scan, segment(0xDA, bytes{1, 1, 0, 1, 5, 0}));
        put(scan, bytes{0x9A, 0xBC});
        const bytes b = picture(scan);
        cases.push_back({"a second scan after tables", b, b.size(), 0});
    }
    {
        // The index's offsets count from its byte order mark, 8 bytes into
        // the APP2 segment (marker, length, "MPF\0").
        const bytes second = picture(bytes(100, 0x44));
        bytes b = picture(data, mp_index(0, 0));
        const uint64_t index_at = 2 + 18 + 4 + 4;
        const uint64_t offset = b.size() + 16 - index_at;  // 16 bytes of padding before it
        b = picture(data, mp_index(static_cast<uint32_t>(offset), static_cast<uint32_t>(second.size())));
        put(b, bytes(16, 0));
        put(b, second);
        const uint64_t length = b.size();
        put(b, random_bytes(200, 42));
        cases.push_back({"an MP Index listing a preview after the picture", b, length, 0});
        bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length - 10));
        cases.push_back({"the listed preview cut short", cut, 0, length});
    }
    {
        bytes b{0xFF, 0xD8};
        put(b, segment(0xE0, bytes(14, 0)));
        put(b, bytes{0xFF, 0xD9});
        cases.push_back({"an end of picture before any frame", b, 0, 0});
    }
    {
        bytes b = picture(data);
        b[2 + 18] = 0x12;  // the byte after the first segment is no marker
        cases.push_back({"a segment length that lands on no marker", b, 0, 0});
    }
    {
        bytes b = picture(bytes(5000, 0x11));
        b.erase(b.end() - 2, b.end());  // resize() here made gcc warn of a huge memset
        cases.push_back({"no end of picture", b, 0, 0});
    }
    for (const jpeg_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        walk_result r = walk_jpeg(s);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
    }
}

// A camera's sample whose previews were trimmed: the index still says how
// far the file ran.
TEST(JpegWalk, ATrimmedSampleNeedsWhatItsIndexLists)
{
    const bytes file = read_fixture("camera/ExifTool.jpg");
    memory_source s(file.data(), file.size());
    walk_result r = walk_jpeg(s);
    EXPECT_FALSE(r);
    EXPECT_GT(r.needed, 5945405u);  // past the start exiftool gives for the listed image
}

// Scan data is read a block at a time, each byte once.
TEST(JpegWalk, ScanDataIsReadOnce)
{
    const bytes b = picture(random_bytes(3 << 20, 43));
    // Random bytes hold markers; the walk ends at the first that is none of the scan's.
    counting_source s(b);
    walk_jpeg(s);
    EXPECT_LE(s.bytes_read, b.size() + 4096);
    bytes clean = random_bytes(3 << 20, 44);
    for (size_t i = 0; i + 1 < clean.size(); ++i)
        if (clean[i] == 0xFF)
            clean[i + 1] = 0x00;
    const bytes long_picture = picture(clean);
    counting_source t(long_picture);
    walk_result r = walk_jpeg(t);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.length, long_picture.size());
    EXPECT_LE(t.bytes_read, long_picture.size() + 4096);
}
