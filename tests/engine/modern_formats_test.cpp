// Today's photo, video and sound formats through the real scan: files made
// by real tools and real camera samples, laid into small images (raw, a FAT
// file system written by mkfs and mtools, an exFAT card written through its
// file system driver), each found whole with its kind's extension in its
// kind's folder, in quick and in thorough mode.
#include "media_fixtures.h"

#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "support/system_tools.h"
#include "support/temp_folder.h"

namespace {

bytes read_fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "fixture missing: " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct fixture {
    const char* file;
    const char* kind;    // its extension and its folder
    uint64_t tail = 0;   // bytes at its end that nothing in it references
};

struct family {
    const char* what;
    const char* types;
    std::vector<fixture> files;
};

const std::vector<family> families = {
    {"ISO base media, named by brand",
     "heic,mov",
     {{"h264_moov_first.mp4", "mp4"},
      {"h264_moov_last.mp4", "mp4"},
      {"hevc.mp4", "mp4"},
      {"fragmented.mp4", "mp4"},
      {"clip.mov", "mov"},
      {"camera/QuickTime.mov", "mov"},
      {"clip.3gp", "3gp"},
      {"sound.m4a", "m4a"},
      {"photo.heic", "heic"},
      {"camera/QuickTime.heic", "heic"},
      {"photo.avif", "avif"},
      {"camera/CanonRaw.cr3", "cr3"}}},
    {"RIFF: WebP, AVI, WAVE and RF64",
     "webp,avi,wav",
     {{"photo.webp", "webp"},
      {"camera/RIFF.webp", "webp"},
      {"clip.avi", "avi"},
      {"sound.wav", "wav"},
      {"sound_rf64.wav", "wav"}}},
    {"TIFF, camera RAW and RAF",
     "tif,raf",
     {{"photo_strips.tif", "tif"},
      {"photo_tiles.tif", "tif"},
      {"camera/ExifTool.tif", "tif"},
      {"camera/CanonRaw.cr2", "cr2", 18},
      {"camera/Nikon.nef", "nef"},
      {"camera/DNG.dng", "dng"},
      {"camera/FujiFilm.raf", "raf"}}},
    {"transport streams, Matroska, ASF",
     "ts,mts,mkv,wmv",
     {{"clip.ts", "ts"},
      {"clip.mts", "mts"},
      {"camera/M2TS.mts", "mts"},
      {"clip.mkv", "mkv"},
      {"clip.webm", "webm"},
      {"live.webm", "webm"},
      {"clip.wmv", "wmv"},
      {"sound.wma", "wma"}}},
    {"sound: MP3, FLAC, Ogg",
     "mp3,flac,ogg",
     {{"sound.mp3", "mp3"},
      {"sound_untagged.mp3", "mp3"},
      {"sound.flac", "flac"},
      {"stereo.flac", "flac"},
      {"sound.ogg", "ogg"},
      {"camera/Vorbis.ogg", "ogg", 28},
      {"sound.opus", "opus"},
      {"camera/Opus.opus", "opus"}}},
};

const found_file* find_named(const scan_recorder& recorder, uint64_t offset)
{
    for (const found_file* find : recorder.finds())
        if (find->offset == offset)
            return find;
    return nullptr;
}

// Lays the family's files into random bytes, `skew` bytes past a sector
// boundary each, with one to four random sectors between them, scans with
// `words` and checks every file comes back whole, named and filed by its
// kind, and nothing else. In thorough mode a file inside another one (the
// TIFF structure a RAF holds) is a find of its own; `nested` allows those.
void check_family(const family& f, uint64_t skew, const std::vector<std::string>& words, bool nested = false)
{
    bytes image = random_bytes(8192, 11);
    std::vector<uint64_t> offsets;
    uint32_t seed = 12;
    for (const fixture& file : f.files) {
        const bytes data = read_fixture(file.file);
        const uint64_t at = (image.size() + 511) / 512 * 512 + skew;
        place(image, at, data);
        offsets.push_back(at);
        place(image, image.size(), random_bytes(512 * (1 + seed % 4), seed));
        ++seed;
    }
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, words, recorder);
    for (size_t i = 0; i < f.files.size(); ++i) {
        const fixture& file = f.files[i];
        SCOPED_TRACE(file.file);
        const found_file* find = find_named(recorder, offsets[i]);
        ASSERT_NE(find, nullptr) << testing::PrintToString(describe_finds(recorder));
        EXPECT_EQ(find->length, read_fixture(file.file).size() - file.tail);
        EXPECT_EQ(find->parent->name, file.kind);
        EXPECT_EQ(find->name, std::to_string(offsets[i] / 512) + "." + file.kind);
        EXPECT_FALSE(find->cut);
    }
    size_t others = 0;
    for (const found_file* find : recorder.finds()) {
        bool inside = false;
        for (size_t i = 0; i < f.files.size(); ++i)
            inside = inside || (find->offset > offsets[i] &&
                                find->offset + find->length <= offsets[i] + read_fixture(f.files[i].file).size());
        if (std::find(offsets.begin(), offsets.end(), find->offset) == offsets.end() && !(nested && inside))
            ++others;
    }
    EXPECT_EQ(others, 0u) << testing::PrintToString(describe_finds(recorder));
    free_children(source.node);
}

} // namespace

TEST(ModernFormats, EachFamilyInQuickMode)
{
    for (const family& f : families) {
        SCOPED_TRACE(f.what);
        check_family(f, 0, {"-q", "-t", f.types});
    }
}

// Thorough mode looks at every byte: files that start off the sectors are
// found too.
TEST(ModernFormats, EachFamilyInThoroughModeOffTheSectors)
{
    for (const family& f : families) {
        SCOPED_TRACE(f.what);
        check_family(f, 37, {"-t", f.types}, true);
    }
}

// A file whose structure runs on past the chunk the hit lies in is measured
// from the source: its length is not bound by the chunk or a second-chance
// read (chunks of 1 MiB here, the clip 2 MiB long, its movie box last).
TEST(ModernFormats, AFileLongerThanTheChunkIsMeasuredFromTheSource)
{
    bytes movie;
    const bytes ftyp_box = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'};
    put(movie, ftyp_box);
    const uint32_t mdat_size = 2 * 1048576 + 8;
    put_be32(movie, mdat_size);
    put(movie, "mdat");
    put(movie, random_bytes(mdat_size - 8, 3));
    put_be32(movie, 108);
    put(movie, "moov");
    put_fill(movie, 100, 0x11);

    bytes image = random_bytes(1048576 - 4096, 4);
    const uint64_t at = image.size();
    place(image, at, movie);
    place(image, image.size(), random_bytes(3000, 5));
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-k", "1", "-t", "mov"}, recorder);
    EXPECT_EQ(describe_finds(recorder), (std::vector<std::string>{find_line("mp4", "mp4", at, movie.size())}));
    free_children(source.node);
}

// A file the image's end cuts off, its structure sound as far as it goes,
// is found from its start with the length that structure declares, past the
// end of the source (its copy is marked cut short there); bytes that only
// begin a structure are not a find. Scanned with every category.
TEST(ModernFormats, AFileCutByTheEndOfTheSourceKeepsItsDeclaredLength)
{
    const struct {
        const char* file;
        uint64_t kept;      // bytes of it the image holds
        const char* kind;   // none: no find
        uint64_t tail = 0;  // bytes after the box the end cuts, which no length reaches
    } cases[] = {
        {"h264_moov_first.mp4", 4096, "mp4"},
        {"h264_moov_last.mp4", 8192, "mp4", 1961},  // its movie box follows the media data
        {"clip.mov", 2048, "mov", 935},
        {"photo.heic", 1024, "heic"},
        {"camera/CanonRaw.cr3", 32768, "cr3"},
        {"clip.avi", 32768, "avi"},
        {"sound.wav", 40000, "wav"},
        {"sound_rf64.wav", 40000, "wav"},
        {"photo.webp", 700, "webp"},
        {"clip.mkv", 4096, "mkv"},
        {"clip.wmv", 20000, "wmv"},
        {"photo_strips.tif", 3000, "tif"},
        {"camera/FujiFilm.raf", 4096, "raf"},
        // Only a file type box, itself cut: nothing of a movie yet.
        {"h264_moov_first.mp4", 24, nullptr},
        // A RIFF header and its form, no chunk after it.
        {"photo.webp", 12, nullptr},
        // A movie atom first, cut: one atom header (its type a common word
        // in a file without a file type box) is too little to call a movie.
        {"camera/QuickTime.mov", 1024, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + std::to_string(c.kept) + " bytes kept");
        const bytes data = read_fixture(c.file);
        ASSERT_LT(c.kept, data.size());
        bytes image = random_bytes(8192, 21);
        const uint64_t at = image.size();
        place(image, at, bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.kept)));
        memory_source source(image);
        scan_recorder recorder;
        run_scan(source.node, {"-q"}, recorder);
        const found_file* find = find_named(recorder, at);
        if (!c.kind) {
            EXPECT_EQ(find, nullptr) << testing::PrintToString(describe_finds(recorder));
        } else {
            ASSERT_NE(find, nullptr) << testing::PrintToString(describe_finds(recorder));
            EXPECT_EQ(find->length, data.size() - c.tail);
            EXPECT_EQ(find->parent->name, c.kind);
        }
        free_children(source.node);
    }

    // A movie whose media data box declares a size no file has (2^60 bytes).
    const bytes movie = read_fixture("h264_moov_first.mp4");
    bytes absurd(movie.begin(), movie.begin() + 1012);  // its file type, movie and free boxes
    put_be32(absurd, 1);
    put(absurd, "mdat");
    put_be32(absurd, 1u << 28);
    put_be32(absurd, 0);
    put(absurd, random_bytes(3000, 22));
    bytes image = random_bytes(8192, 21);
    place(image, image.size(), absurd);
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q"}, recorder);
    EXPECT_EQ(find_named(recorder, 8192), nullptr) << testing::PrintToString(describe_finds(recorder));
    free_children(source.node);
}

// With every category selected, each file is still found once, by the row
// of its kind.
TEST(ModernFormats, EveryCategoryFindsEachFileOnce)
{
    std::vector<fixture> all;
    for (const family& f : families)
        all.insert(all.end(), f.files.begin(), f.files.end());
    check_family({"all", "", all}, 0, {"-q"});
}

// The files copied into a FAT file system by mtools, as a card holds them:
// each is found with its exact bytes.
TEST(ModernFormats, FilesOnAFatCard)
{
    if (run_shell("command -v mkfs.fat mcopy").status != 0)
        GTEST_SKIP() << "mkfs.fat or mcopy is missing";
    temp_folder folder;
    const std::string card = folder / "card.img";
    ASSERT_EQ(run_shell("truncate -s 16M " + shell_quote(card) + " && mkfs.fat -F 16 -s 4 " + shell_quote(card) +
                        " >/dev/null")
                  .status,
              0);
    std::vector<fixture> files;
    for (const family& f : families)
        for (const fixture& file : f.files)
            if (file.tail == 0)
                files.push_back(file);
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string path = std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + files[i].file;
        const std::string name = "F" + std::to_string(i) + "." + files[i].kind;
        ASSERT_EQ(run_shell("MTOOLS_SKIP_CHECK=1 mcopy -i " + shell_quote(card) + " " + shell_quote(path) + " ::" +
                            name)
                      .status,
                  0);
    }
    std::ifstream in(card, std::ios::binary);
    const bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-b", "512"}, recorder);
    std::multimap<std::string, const found_file*> by_hash;
    for (const found_file* find : recorder.finds())
        by_hash.emplace(sha256_hex(image.data() + find->offset, find->length), find);
    for (const fixture& file : files) {
        SCOPED_TRACE(file.file);
        const bytes data = read_fixture(file.file);
        auto [first, last] = by_hash.equal_range(sha256_hex(data.data(), data.size()));
        ASSERT_NE(first, last) << "not found whole";
        EXPECT_EQ(first->second->parent->name, file.kind);
    }
    free_children(source.node);
}

// A camera card's exFAT, made by mkfs.exfat and written through the file
// system (the kernel's driver, else the FUSE one) on a loop device: the
// files, half of them deleted again, are each found with their exact bytes
// and with every category selected.
TEST(ModernFormats, FilesOnAnExfatCard)
{
    if (run_shell("command -v mkfs.exfat").status != 0)
        GTEST_SKIP() << "mkfs.exfat is missing (package exfatprogs)";
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string card = folder / "card.img";
    ASSERT_EQ(run_shell("truncate -s 32M " + shell_quote(card) + " && mkfs.exfat " + shell_quote(card) + " >/dev/null")
                  .status,
              0);
    const std::vector<fixture> files = {
        {"h264_moov_last.mp4", "mp4"}, {"clip.mov", "mov"},     {"photo.heic", "heic"},
        {"camera/CanonRaw.cr3", "cr3"}, {"camera/Nikon.nef", "nef"}, {"photo.webp", "webp"},
        {"clip.mts", "mts"},           {"clip.mkv", "mkv"},     {"sound.flac", "flac"},
        {"clip.avi", "avi"},
    };
    {
        loop_device loop(card, false);
        if (!loop.ok())
            GTEST_SKIP() << loop.error();
        auto mounted = std::make_unique<mounted_folder>(loop.path(), folder / "mnt", "-t exfat");
        if (!mounted->ok())
            mounted = std::make_unique<mounted_folder>(loop.path(), folder / "mnt", "-t exfat-fuse");
        if (!mounted->ok())
            GTEST_SKIP() << "exFAT cannot be mounted here (no kernel driver, no exfat-fuse): " << mounted->error();
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + files[i].file;
            ASSERT_EQ(run_shell("cp " + shell_quote(path) + " " +
                                shell_quote(folder / ("mnt/F" + std::to_string(i) + "." + files[i].kind)))
                          .status,
                      0);
        }
        ASSERT_EQ(run_shell("sync -f " + shell_quote(folder / "mnt")).status, 0);
        for (size_t i = 0; i < files.size(); i += 2)
            ASSERT_EQ(run_shell("rm " + shell_quote(folder / ("mnt/F" + std::to_string(i) + "." + files[i].kind)))
                          .status,
                      0);
    }
    std::ifstream in(card, std::ios::binary);
    const bytes image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q"}, recorder);
    std::multimap<std::string, const found_file*> by_hash;
    for (const found_file* find : recorder.finds())
        if (find->offset + find->length <= image.size())
            by_hash.emplace(sha256_hex(image.data() + find->offset, find->length), find);
    for (const fixture& file : files) {
        SCOPED_TRACE(file.file);
        const bytes data = read_fixture(file.file);
        auto [first, last] = by_hash.equal_range(sha256_hex(data.data(), data.size()));
        ASSERT_NE(first, last) << "not found whole";
        EXPECT_EQ(first->second->parent->name, file.kind);
    }
    free_children(source.node);
}
