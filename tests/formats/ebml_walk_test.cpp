// The Matroska and WebM walker: files made by ffmpeg with sizes written and
// as a live recording writes them (sizes unknown), and hand-made headers.
#include "engine/walk_ebml.h"
#include "walk_support.h"

namespace {

// An element with a one-byte size (data under 127 bytes) or an 8-byte one.
bytes element(std::initializer_list<uint8_t> id, const bytes& data, bool unknown_size = false)
{
    // An unknown size is 0x01 then seven 0xFF bytes, an 8-byte size with all value bits set.
    // One-byte sizes stop at 126 because 0x80 | 127 is 0xFF, the one-byte unknown size. Larger
    // data takes 0x01 and then seven big-endian size bytes.
    bytes b(id);
    if (unknown_size) {
        put(b, bytes{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    } else if (data.size() < 127) {
        b.push_back(static_cast<uint8_t>(0x80 | data.size()));
    } else {
        b.push_back(0x01);
        const uint64_t n = data.size();
        for (int shift = 48; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(n >> shift));
    }
    put(b, data);
    return b;
}

bytes text(std::string_view s)
{
    return bytes(s.begin(), s.end());
}

// This builds an EBML header element holding a single DocType element.
bytes header(std::string_view doctype)
{
    return element({0x1A, 0x45, 0xDF, 0xA3}, element({0x42, 0x82}, text(doctype)));
}

walk_result walk_bytes(const bytes& b)
{
    memory_source s(b.data(), b.size());
    return walk_ebml(s);
}

} // namespace

class EbmlRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(EbmlRealFile, FoundWholeWithItsDocType)
{
    check_real_file(walk_ebml, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tools, EbmlRealFile,
                         testing::Values(real_file_case{"clip.mkv", "mkv"}, real_file_case{"clip.webm", "webm"},
                                         real_file_case{"live.webm", "webm"}));

TEST(EbmlWalk, HandMadeFiles)
{
    const bytes info = element({0x15, 0x49, 0xA9, 0x66}, bytes(20, 0x01));
    // The 200-byte child needs the 8-byte size form, so the cluster body holds both size forms.
    const bytes cluster_body = [] {
        bytes b = element({0xE7}, {0x00});
        put(b, element({0xA3}, bytes(200, 0x22)));
        return b;
    }();
    struct ebml_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        uint64_t needed;
    };
    std::vector<ebml_case> cases;
    {
        bytes segment = info;
        put(segment, element({0x1F, 0x43, 0xB6, 0x75}, cluster_body));
        bytes b = header("matroska");
        put(b, element({0x18, 0x53, 0x80, 0x67}, segment));
        // The next file's header after the Segment is not part of the length. Cut one byte short,
        // the same file is a miss whose needed is the full length.
        const uint64_t length = b.size();
        put(b, header("webm"));  // the next file
        cases.push_back({"a Segment of known size", b, length, 0});
        bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length - 1));
        cases.push_back({"a Segment past the source", cut, 0, length});
    }
    {
        bytes b = header("webm");
        // A Segment and Clusters of unknown size declare no end, so the walk must end where the
        // next EBML header begins.
        put(b, element({0x18, 0x53, 0x80, 0x67}, {}, true));
        put(b, info);
        for (int i = 0; i < 3; ++i) {
            put(b, element({0x1F, 0x43, 0xB6, 0x75}, {}, true));
            put(b, cluster_body);
        }
        const uint64_t length = b.size();
        put(b, header("webm"));
        cases.push_back({"a live recording: Segment and Clusters of unknown size", b, length, 0});
    }
    {
        bytes b = header("webm");
        put(b, element({0x18, 0x53, 0x80, 0x67}, {}, true));
        put(b, info);
        // With no next header, the length ends after the info element, the last element before the
        // noise.
        const uint64_t length = b.size();
        put(b, random_bytes(1000, 5));
        cases.push_back({"a live recording followed by other bytes", b, length, 0});
    }
    {
        bytes b = header("mp4v");
        put(b, element({0x18, 0x53, 0x80, 0x67}, info));
        // mp4v is no Matroska or WebM DocType, so this otherwise well-formed file is a miss.
        cases.push_back({"a DocType of another kind", b, 0, 0});
    }
    {
        bytes b = header("webm");
        put(b, element({0x1F, 0x43, 0xB6, 0x75}, cluster_body));
        cases.push_back({"no Segment after the header", b, 0, 0});
    }
    {
        // The header itself has an unknown size, and the DocType sits after it rather than inside
        // it.
        bytes b = element({0x1A, 0x45, 0xDF, 0xA3}, {}, true);
        put(b, element({0x42, 0x82}, text("webm")));
        cases.push_back({"a header of unknown size", b, 0, 0});
    }
    for (const ebml_case& c : cases) {
        SCOPED_TRACE(c.name);
        walk_result r = walk_bytes(c.file);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
    }
}

TEST(EbmlWalk, RandomBytesAfterAnEbmlIdAreNoFind)
{
    // Two thousand seeds of 2 KiB noise, each placed behind the EBML header ID, must all be
    // misses.
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        bytes b = random_bytes(2048, seed);
        b[0] = 0x1A, b[1] = 0x45, b[2] = 0xDF, b[3] = 0xA3;
        memory_source s(b.data(), b.size());
        ASSERT_FALSE(walk_ebml(s)) << "seed " << seed;
    }
}
