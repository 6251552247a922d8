// Walking the scan's source through the salvage reader: the same finds as in
// memory, from bytes held in memory and from the handle, and few bytes read
// to measure a long file.
#include <sys/stat.h>

#include "engine/walk_isobmff.h"
#include "engine/walk_reader.h"
#include "engine/walk_tiff.h"
#include "platform/read_handle.h"
#include "support/temp_folder.h"
#include "walk_support.h"

namespace {

void write_at(const std::string& path, uint64_t at, const bytes& b)
{
    // Opening for both input and output writes into the existing file without truncating it.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

} // namespace

TEST(SalvageWalkSource, FindsWhatMemoryFindsHeldOrNot)
{
    TempFolder folder;
    const std::string path = folder / "image.bin";
    // The movie starts 3 × 65536 + 123 bytes in, which is not a multiple of 65536.
    bytes image = random_bytes(3 * 65536 + 123, 21);
    const uint64_t movie_at = image.size();
    const bytes movie = read_fixture("h264_moov_last.mp4");
    put(image, movie);
    put(image, random_bytes(1000, 22));
    const uint64_t raw_at = image.size();
    const bytes raw = read_fixture("camera/DNG.dng");
    put(image, raw);
    put(image, random_bytes(70000, 23));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));

    read_handle handle = handle_open(path);
    ASSERT_NE(handle, no_handle);
    damage_map damage;
    // Both walks below share this one reader and its damage map.
    salvage_reader reader(handle, damage);
    struct held_case {
        const char* name;
        uint64_t held;  // bytes of the file in memory
    };
    // Each case walks the same two spots with 0, 100 or 1 MiB of their bytes held in memory, and
    // expects the same finds as a memory source.
    for (held_case h : {held_case{"none in memory", 0}, held_case{"some in memory", 100},
                        held_case{"all in memory", 1 << 20}}) {
        SCOPED_TRACE(h.name);
        salvage_walk_source at_movie(reader, movie_at, image.size(), image.data() + movie_at, h.held);
        walk_result r = walk_isobmff(at_movie);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.length, movie.size());
        salvage_walk_source at_raw(reader, raw_at, image.size(), image.data() + raw_at, h.held);
        r = walk_tiff(at_raw);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.length, raw.size());
        EXPECT_EQ(r.kind, "dng");
    }
    handle_close(handle);
    // A whole readable file leaves nothing recorded in the damage map.
    EXPECT_EQ(damage.total(), 0u);
}

// A 5 GiB video on a sparse image: the walk reads a page or so per box.
TEST(SalvageWalkSource, ALongVideoCostsAPagePerBox)
{
    TempFolder folder;
    const std::string path = folder / "image.bin";
    const uint64_t movie_at = 1 << 20;
    bytes head;
    // The ftyp box is 20 bytes: "ftyp", brand "mp42", minor version 0 and "isom".
    put_be32(head, 20);
    put(head, "ftypmp42");
    put_be32(head, 0);
    put(head, "isom");
    put_be32(head, 8 + 300);
    put(head, "moov");
    head.resize(head.size() + 300, 0x11);
    const uint64_t mdat_size = (5ull << 30) + 777;
    // An ISO BMFF size of 1 means a 64-bit size follows the type, counted from the box's start.
    put_be32(head, 1);
    put(head, "mdat");
    put_be64(head, mdat_size);
    // The head ends after mdat's 16-byte header, which mdat_size already includes, so the movie is
    // 20 + 308 + mdat_size bytes long.
    const uint64_t length = head.size() - 16 + mdat_size;
    {
        std::ofstream create(path, std::ios::binary);
    }
    // truncate extends the empty file to cover the movie plus a 4096-byte tail without writing the
    // bytes between.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(movie_at + length + 4096)), 0);
    write_at(path, movie_at, head);
    // Random bytes right after the movie give the walk a place to stop.
    write_at(path, movie_at + length, random_bytes(4096, 24));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // More than 64 MiB of allocated blocks means the holes were written out, so the test skips.
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20))
        GTEST_SKIP() << "the temporary folder's file system makes no sparse files";

    read_handle handle = handle_open(path);
    ASSERT_NE(handle, no_handle);
    damage_map damage;
    salvage_reader reader(handle, damage);
    salvage_walk_source source(reader, movie_at, movie_at + length + 4096);
    walk_result r = walk_isobmff(source);
    handle_close(handle);
    ASSERT_TRUE(r) << r.reason;
    EXPECT_EQ(r.length, length);
    EXPECT_EQ(r.kind, "mp4");
    // The cap allows a few 8 KiB reads, which is far less than the 5 GiB mdat.
    EXPECT_LE(source.bytes_from_source(), 4u * 8192);
}
