// The ISO base media walker: phone and camera files made by real tools, and
// box chains built by hand for what real files cannot show.
#include <sys/stat.h>

#include "engine/walk_isobmff.h"
#include "support/temp_folder.h"
#include "walk_support.h"

namespace {

// A box has a 32-bit big-endian size that counts its own 8-byte header. The type must be four
// characters.
bytes box(std::string_view type, const bytes& body)
{
    bytes b;
    put_be32(b, static_cast<uint32_t>(8 + body.size()));
    put(b, type);
    put(b, body);
    return b;
}

// The body is the major brand, a zero minor version, then the compatible brands at four characters
// each. For example, ftyp("isom", "isomavc1") is 8 + 4 + 4 + 8 = 24 bytes.
bytes ftyp(std::string_view major, std::string_view compatible)
{
    bytes body;
    put(body, major);
    put_be32(body, 0);
    put(body, compatible);
    return box("ftyp", body);
}

bytes filler(size_t n)
{
    return bytes(n, 0x11);
}

walk_result walk_bytes(const bytes& b)
{
    memory_source s(b.data(), b.size());
    return walk_isobmff(s);
}

} // namespace

class IsobmffRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(IsobmffRealFile, FoundWholeWithItsBrandsKind)
{
    check_real_file(walk_isobmff, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolsAndCameras, IsobmffRealFile,
                         testing::Values(real_file_case{"h264_moov_last.mp4", "mp4"},
                                         real_file_case{"h264_moov_first.mp4", "mp4"},
                                         real_file_case{"hevc.mp4", "mp4"},
                                         real_file_case{"fragmented.mp4", "mp4"},
                                         real_file_case{"clip.mov", "mov"},
                                         real_file_case{"clip.3gp", "3gp"},
                                         real_file_case{"sound.m4a", "m4a"},
                                         real_file_case{"photo.heic", "heic"},
                                         real_file_case{"photo.avif", "avif"},
                                         real_file_case{"camera/QuickTime.heic", "heic"},
                                         real_file_case{"camera/QuickTime.mov", "mov"},
                                         real_file_case{"camera/CanonRaw.cr3", "cr3"}));

TEST(IsobmffWalk, KindComesFromTheMajorBrandThenTheCompatibleOnes)
{
    struct brand_case {
        std::string_view major;
        std::string_view compatible;
        std::string_view kind;
    };
    // A known major brand decides alone, as with M4V over its M4A compatible brand. A generic
    // major such as mif1 or an unknown one such as XYZW leaves the kind to the compatible brands.
    // mif1 with no compatible brands is still heic, and no known brand anywhere gives an empty
    // kind.
    const brand_case cases[] = {
        {"isom", "isomiso2avc1mp41", "mp4"}, {"mp42", "3gp4", "mp4"},  {"avc1", "", "mp4"},
        {"dash", "iso6", "mp4"},             {"M4V ", "M4A ", "m4v"},  {"M4A ", "mp42", "m4a"},
        {"3gp5", "", "3gp"},                 {"3g2a", "", "3g2"},      {"qt  ", "qt  ", "mov"},
        {"heic", "mif1", "heic"},            {"mif1", "heic", "heic"}, {"mif1", "avif", "avif"},
        {"msf1", "hevc", "heic"},            {"avif", "mif1", "avif"}, {"crx ", "isom", "cr3"},
        {"XYZW", "mp41", "mp4"},             {"mif1", "", "heic"},     {"XYZW", "ABCD", ""},
    };
    for (const brand_case& c : cases)
        EXPECT_EQ(isobmff_kind(c.major, c.compatible), c.kind) << c.major << " / " << c.compatible;
}

TEST(IsobmffWalk, TwoFilesInARowAreTwoFinds)
{
    const bytes first = read_fixture("h264_moov_first.mp4");
    bytes both = first;
    put(both, read_fixture("photo.heic"));
    // The first walk must stop exactly at the first file's end. The second source starts at that
    // offset and must find the photo as heic.
    counting_source s(both);
    walk_result r = walk_isobmff(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.length, first.size());
    counting_source second(both, first.size());
    r = walk_isobmff(second);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.kind, "heic");
    EXPECT_EQ(r.length, both.size() - first.size());
}

TEST(IsobmffWalk, HandMadeChains)
{
    // This is a 24-byte ftyp and a 48-byte moov. Every chain below starts with these 72 bytes
    // unless it builds its own.
    const bytes movie_start = [] {
        bytes b = ftyp("isom", "isomavc1");
        put(b, box("moov", filler(40)));
        return b;
    }();
    struct chain_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        uint64_t needed;
    };
    std::vector<chain_case> cases;
    {
        bytes b = movie_start;
        put(b, box("mdat", filler(100)));
        put(b, box("free", filler(8)));
        cases.push_back({"known boxes to the end", b, b.size(), 0});
    }
    {
        bytes b = movie_start;
        put(b, box("mdat", filler(100)));
        const uint64_t end = b.size();
        // zzzz is no top-level box type, so the walk ends at the mdat's end instead of taking the
        // box into the file.
        put(b, box("zzzz", filler(8)));
        cases.push_back({"ends before a box of no top-level type", b, end, 0});
    }
    {
        bytes b = movie_start;
        put(b, box("mdat", filler(100)));
        const uint64_t end = b.size();
        // A file holds one movie box, so a second moov begins something else.
        put(b, box("moov", filler(8)));
        cases.push_back({"ends before a second movie box", b, end, 0});
    }
    {
        bytes b = movie_start;
        put_be32(b, 0);
        put(b, "mdat");
        put(b, filler(300));
        cases.push_back({"a last box of size 0 runs to the source's end", b, b.size(), 0});
    }
    {
        bytes b = movie_start;
        // A size of 1 means a 64-bit size follows the type, and that size counts the 16-byte
        // header: 16 + 64.
        put_be32(b, 1);
        put(b, "mdat");
        put_be64(b, 16 + 64);
        put(b, filler(64));
        cases.push_back({"a 64-bit size", b, b.size(), 0});
    }
    {
        bytes b = movie_start;
        put(b, box("mdat", filler(10)));
        const uint64_t end = b.size();
        put_be32(b, 1);
        put(b, "free");
        // A 64-bit size of 4 cannot hold the 16-byte header, so the length stays at the mdat's
        // end.
        put_be64(b, 4);  // shorter than its own header
        put(b, filler(64));
        cases.push_back({"a 64-bit size below the header's ends the file before it", b, end, 0});
    }
    {
        bytes b = ftyp("isom", "");
        put_be32(b, 1);
        put(b, "moov");
        // No valid box follows the file type box, so there is nothing to find.
        put_be64(b, 2);
        cases.push_back({"a 64-bit size below the header, then nothing", b, 0, 0});
    }
    {
        bytes b = movie_start;
        // The mdat declares 1000 bytes but holds only 108, so the miss reports needed as 72 + 1000
        // = 1072, where the box would end.
        put_be32(b, 1000);
        put(b, "mdat");
        put(b, filler(100));
        cases.push_back({"media data running past the source", b, 0, movie_start.size() + 1000});
    }
    {
        bytes b = movie_start;
        cases.push_back({"a movie box and no media data", b, 0, 0});
    }
    {
        bytes b = ftyp("heic", "mif1heic");
        put(b, box("mdat", filler(100)));
        // The HEIF brands call for a meta box, which this chain lacks.
        cases.push_back({"a HEIF image without its meta box", b, 0, 0});
    }
    {
        bytes b = ftyp("ABCD", "EFGH");
        put(b, box("moov", filler(8)));
        put(b, box("mdat", filler(8)));
        cases.push_back({"brands of no known kind", b, 0, 0});
    }
    {
        bytes b;
        // The file type box declares 5000 bytes. The walk must reject a file type box that large
        // even though moov and mdat follow.
        put_be32(b, 5000);
        put(b, "ftyp");
        put(b, "isom");
        put(b, filler(5000 - 12));
        put(b, box("moov", filler(8)));
        put(b, box("mdat", filler(8)));
        cases.push_back({"a file type box too large to be one", b, 0, 0});
    }
    {
        // There is no ftyp, yet a wide atom leading to mdat and moov is still found whole.
        bytes b = box("wide", {});
        put(b, box("mdat", filler(50)));
        put(b, box("moov", filler(50)));
        cases.push_back({"a QuickTime movie from before file type boxes", b, b.size(), 0});
    }
    {
        bytes b = box("free", filler(50));
        put(b, box("skip", filler(50)));
        cases.push_back({"atoms a movie starts with, and no movie", b, 0, 0});
    }
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        walk_result r = walk_bytes(c.file);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.needed, c.needed);
        // Every miss must give a reason.
        if (!r) {
            EXPECT_NE(r.reason, nullptr);
        }
    }
}

// A movie written index last and cut in pieces: its media data's declared
// end lies in another file's bytes, where no movie box follows. It is found
// as long as its boxes declare, short of its end; without a file type box,
// or with no bytes after the media data to tell, it stays a miss.
TEST(IsobmffWalk, MediaDataWithoutItsMovieBoxAfterIt)
{
    const bytes film = read_fixture("h264_moov_last.mp4");
    // Offset 14794 is checked against the fixture: the four bytes after the next box's size must
    // read moov.
    const uint64_t media_end = 14794;  // ftyp, free, mdat; its moov follows
    ASSERT_EQ(std::string(film.begin() + media_end + 4, film.begin() + media_end + 8), "moov");
    const bytes media(film.begin(), film.begin() + media_end);
    bytes photo = read_fixture("photo.jpg");
    struct short_case {
        const char* name;
        bytes file;
        uint64_t length;  // 0: no find
        bool ends_short;
    };
    std::vector<short_case> cases;
    cases.push_back({"whole", film, film.size(), false});
    // Whatever follows the cut mdat, the find stops at media_end and is flagged as ending short.
    for (const auto& [what, after] : {std::pair{"random bytes", random_bytes(8192, 5)},
                                      std::pair{"zeros", bytes(8192, 0)}, std::pair{"a photo", photo}}) {
        bytes b = media;
        put(b, after);
        cases.push_back({what, b, media_end, true});
    }
    {
        bytes b = media;
        put(b, read_fixture("h264_moov_first.mp4"));
        cases.push_back({"another film's file type box", b, media_end, true});
    }
    // With no bytes after the media data, nothing shows that the moov is missing, so this stays a
    // miss.
    cases.push_back({"the source ends with the media data", media, 0, false});
    {
        // An mdat with no file type box before it is a miss, even with bytes after it.
        bytes b = box("mdat", filler(100));
        put(b, filler(64));
        cases.push_back({"a QuickTime media atom alone", b, 0, false});
    }
    {
        bytes b = ftyp("isom", "isomavc1");
        put_be32(b, 0);
        put(b, "mdat");
        put(b, filler(300));
        cases.push_back({"media data of size 0, to the source's end", b, 0, false});
    }
    {
        bytes b = ftyp("heic", "mif1heic");
        put(b, box("mdat", filler(100)));
        put(b, filler(64));
        cases.push_back({"a HEIF image's media data", b, 0, false});
    }
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.name);
        const walk_result r = walk_bytes(c.file);
        EXPECT_EQ(r.length, c.length);
        EXPECT_EQ(r.ends_short, c.ends_short);
        // Each find in these cases is the mp4 film.
        if (r) {
            EXPECT_EQ(r.kind, "mp4");
        }
    }
}

TEST(IsobmffWalk, RandomBytesAreNoFind)
{
    const bytes noise = random_bytes(1 << 20, 7);
    uint64_t reads = 0;
    // A walk starts every 61 bytes, each with at least 16 bytes of noise ahead, and bytes_read is
    // summed over all the walks.
    for (uint64_t at = 0; at + 16 < noise.size(); at += 61) {
        counting_source s(noise, at);
        ASSERT_FALSE(walk_isobmff(s)) << "at " << at;
        reads += s.bytes_read;
    }
    // Rejecting noise reads a box header and no more.
    EXPECT_LE(reads, 16 * (noise.size() / 61 + 1));
}

// A phone video past 4 GiB: its media data box has a 64-bit size. The walk
// hops over it reading a few bytes, on a sparse file that holds no data.
TEST(IsobmffWalk, MediaDataPastFourGibOnASparseFile)
{
    TempFolder folder;
    const std::string path = folder / "long.mp4";
    bytes head = ftyp("mp42", "isommp42");
    put(head, box("moov", filler(200)));
    // Five GiB plus 12345 bytes is past what a 32-bit size can state, hence the size-1 header with
    // a 64-bit size.
    const uint64_t mdat_size = (5ull << 30) + 12345;
    put_be32(head, 1);
    put(head, "mdat");
    put_be64(head, mdat_size);
    bytes tail = box("free", filler(20));
    // head ends with the 16-byte mdat header, which mdat_size already counts: 24 + 208 + 16 - 16 +
    // mdat_size + 28.
    const uint64_t length = head.size() - 16 + mdat_size + tail.size();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // Seeking past the written bytes leaves a hole, so on file systems that allow it the mdat
        // takes no disk space.
        out.seekp(static_cast<std::streamoff>(length - tail.size()));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
        bytes next = random_bytes(4096, 3);  // whatever follows on the disk
        out.write(reinterpret_cast<const char*>(next.data()), static_cast<std::streamsize>(next.size()));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // More than 64 MiB of allocated blocks means the hole was stored as data, and then the test is
    // skipped.
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20))
        GTEST_SKIP() << "the temporary folder's file system makes no sparse files";

    file_source s(path);
    walk_result r = walk_isobmff(s);
    ASSERT_TRUE(r) << (r.reason ? r.reason : "");
    EXPECT_EQ(r.length, length);
    EXPECT_EQ(r.kind, "mp4");
    // A header per box (ftyp, its brands, moov, mdat, free, what follows).
    EXPECT_LE(s.reads, 6u);
    // At most 16 bytes per header read keeps the walk from reading into the mdat's body.
    EXPECT_LE(s.bytes_read, 6u * 16);

    // The same file with its last box cut off the source: a miss that says
    // how much the file needs.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length - 10)), 0);
    file_source cut(path);
    r = walk_isobmff(cut);
    EXPECT_FALSE(r);
    // needed is the uncut length, the end of the free box, which now lies past the source's end.
    EXPECT_EQ(r.needed, length);
}
