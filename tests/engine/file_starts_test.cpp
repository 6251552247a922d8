// A find whose end comes from a walk or an end marker never swallows the
// start of another file: in quick mode it ends at the block boundary where a
// selected type's file starts, is marked cut, and the search goes on there.
#include "media_fixtures.h"

#include <random>
#include <string>

#include "engine/file_starts.h"

namespace {

// "folder offset length", and " cut" for a find cut short where another
// file starts.
std::vector<std::string> describe_cuts(const scan_recorder& recorder)
{
    std::vector<std::string> lines;
    for (const found_file* find : recorder.finds())
        lines.push_back(find->parent->name + " " + std::to_string(find->offset) + " " + std::to_string(find->length) +
                        (find->cut ? " cut" : ""));
    return lines;
}

std::string line(const std::string& folder, uint64_t offset, uint64_t length, bool cut = false)
{
    return folder + " " + std::to_string(offset) + " " + std::to_string(length) + (cut ? " cut" : "");
}

bytes head(const bytes& file, size_t length)
{
    return bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
}

bytes text_bytes(const std::string& text)
{
    return bytes(text.begin(), text.end());
}

// Printable lines of `width` bytes (line feed included) up to `length` bytes.
std::string text_lines(size_t length, const std::string& word, size_t width = 40)
{
    std::string text;
    while (text.size() < length) {
        std::string row = word;
        row.resize(width - 1, '.');
        text += row + "\n";
    }
    text.resize(length);
    return text;
}

struct swallow_case {
    const char* what;
    bytes image;
    std::vector<std::string> words;
    std::vector<std::string> finds;
};

} // namespace

TEST(FileStarts, AFindEndsWhereAnotherFileStarts)
{
    REQUIRE_CORPUS();
    const bytes photo = corpus_bytes("Pictures/pic_480x360.jpg");          // JFIF, its scan starts at 383
    const bytes camera = corpus_bytes("DCIM/DSC_0007.JPG");                // Exif thumbnail at 468, FF D9 at 3741
    const bytes progressive = corpus_bytes("Pictures/pic_progressive_800x600.jpg");
    const bytes png = corpus_bytes("Pictures/edge_png_3001x64.png");
    const bytes page = corpus_bytes("Web/edge_doctype_page.html");
    const bytes bitmap = corpus_bytes("Pictures/bitmap24_200x150.bmp");

    // The first kilobyte of a photo, whose further pieces lie elsewhere, and
    // at the next block a camera picture: the first one's search for its end
    // marker would stop at the camera picture's thumbnail end.
    bytes cut_photo = random_bytes(262144, 1);
    place(cut_photo, 0, head(photo, 1024));
    place(cut_photo, 1024, camera);

    // The same across a chunk's end: the second picture runs past the chunk,
    // so the first one's end is looked for in a second-chance read.
    const uint64_t before_end = chunk_bytes - 1536;
    bytes across = random_bytes(chunk_bytes + 131072, 2);
    place(across, before_end, head(photo, 1024));
    place(across, before_end + 1024, progressive);

    // A thumbnail that happens to start at a block boundary (a comment
    // segment before the Exif one moves it there) is the picture's own.
    bytes commented{0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x2A};
    put_fill(commented, 40, 'c');
    commented.insert(commented.end(), camera.begin() + 2, camera.end());
    bytes own_thumbnail = random_bytes(262144, 3);
    place(own_thumbnail, 0, commented);

    // A GIF whose blocks break off ends at the first 00 3B, here behind the
    // PNG that starts at the next block.
    bytes broken_gif = text_bytes("GIF89a");
    put_fill(broken_gif, 500, 0x99);
    bytes gif_then_png = random_bytes(65536, 4);
    place(gif_then_png, 0, broken_gif);
    place(gif_then_png, 512, png);
    place(gif_then_png, 512 + png.size(), {0x00, 0x3B});

    // A page cut after its first block, and a whole page at the next one.
    bytes pages = random_bytes(65536, 5);
    place(pages, 0, text_bytes(text_lines(512, "<html><body><p>first page")));
    place(pages, 512, page);

    // An #include line at a block's start inside a C text is the text's own.
    const std::string first_line = "#include <string.h>\n";
    const std::string source = first_line + text_lines(512 - first_line.size(), "/* util */") +
                               "#include <stdio.h>\n" + text_lines(1000, "int x;");
    bytes c_text = random_bytes(65536, 6);
    place(c_text, 0, text_bytes(source));
    place(c_text, source.size(), bytes(512, 0));

    // A picture's length from its own size field: the JPEG header inside its
    // pixels starts no file as far as the bitmap goes.
    bytes bitmap_with_photo = random_bytes(262144, 7);
    bytes pixels_hold_photo = bitmap;
    std::copy(photo.begin(), photo.end(), pixels_hold_photo.begin() + 1024);
    place(bitmap_with_photo, 0, pixels_hold_photo);

    const std::vector<std::string> quick_jpg = {"-q", "-t", "jpg"};
    const swallow_case cases[] = {
        {"a photo cut short, a camera picture at the next block", cut_photo, quick_jpg,
         {line("jpg", 0, 1024, true), line("jpg", 1024, camera.size())}},
        {"the same across the chunk's end", across, quick_jpg,
         {line("jpg", before_end, 1024, true), line("jpg", before_end + 1024, progressive.size())}},
        {"a thumbnail at a block boundary", own_thumbnail, quick_jpg, {line("jpg", 0, commented.size())}},
        {"a GIF that breaks off, a PNG at the next block", gif_then_png, {"-q", "-t", "gif,png"},
         {line("gif", 0, 512, true), line("png", 512, png.size())}},
        {"a page cut short, a page at the next block", pages, {"-q", "-t", "htm"},
         {line("htm", 0, 512, true), line("htm", 512, page.size())}},
        {"an #include line at a block boundary", c_text, {"-q", "-t", "cpp"}, {line("cpp", 0, source.size())}},
        {"a bitmap holding a photo", bitmap_with_photo, {"-q", "-t", "bmp,jpg"},
         {line("bmp", 0, bitmap.size()), line("jpg", 1024, photo.size())}},
    };
    for (const swallow_case& c : cases) {
        SCOPED_TRACE(c.what);
        memory_source source(c.image);
        scan_recorder recorder;
        std::vector<std::string> words = c.words;
        run_scan(source.node, words, recorder);
        EXPECT_EQ(describe_cuts(recorder), c.finds);
    }
}

// Looking inside a find runs other formats' rules without a hit of their
// own: a WMV header they turn down there, or in the wmv pass, is no find
// and prints nothing.
TEST(FileStarts, LookingInsideAFindPrintsNothing)
{
    REQUIRE_CORPUS();
    const bytes photo = corpus_bytes("Pictures/pic_480x360.jpg");
    bytes image = random_bytes(65536, 8);
    place(image, 0, photo);
    const uint8_t asf_header[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    std::copy(std::begin(asf_header), std::end(asf_header), image.begin() + 1024);
    image[1024 + 28] = 2;  // a reserved byte the rules turn down
    memory_source source(image);
    scan_recorder recorder;
    testing::internal::CaptureStdout();
    run_scan(source.node, {"-q", "-t", "jpg,wmv"}, recorder);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(describe_finds(recorder), (std::vector<std::string>{"jpg/0.jpg 0 " + std::to_string(photo.size())}));
}

TEST(FileStarts, EveryHeaderAtABoundaryIsAmongItsCandidates)
{
    // The quick search visits only the boundaries that the first-bytes
    // tables let through. Whatever the comparison accepts there (either case
    // of a page's letters, wildcards, a header shorter than the bytes looked
    // at, a header at an offset into the block) must be let through too.
    device_node root;
    scan_state state;
    state.tree = device_node_new(&root, "memory");  // holds the type folders
    for (const file_format& format : file_formats())
        ASSERT_TRUE(add_type(state, format)) << format.name;
    const header_starts starts(state);
    ASSERT_LE(starts.reach(), 16u);

    std::mt19937 random(5);
    // The bytes the headers are made of, in both cases, so that near misses
    // are common.
    std::vector<uint8_t> alphabet;
    auto each_pattern = [&](auto use) {
        for (size_t i = 0; i < state.types.size(); ++i) {
            use(i, state.types[i].header);
            for (const search_pattern& alt : state.types[i].alt_headers)
                use(i, alt);
        }
    };
    each_pattern([&](size_t, const search_pattern& pattern) {
        for (uint8_t b : pattern.bytes) {
            alphabet.push_back(b);
            alphabet.push_back(static_cast<uint8_t>(b ^ 0x20));
        }
    });

    uint8_t head[64];
    auto matching = [&] {
        uint64_t entries = 0;
        for (size_t i = 0; i < state.types.size(); ++i) {
            const type_entry& entry = state.types[i];
            bool match = entry.header.length() > 0 &&
                         pattern_compare(entry.header.bytes.data(), head + entry.header_offset, entry.header.length(),
                                         entry.case_sensitive) == 0;
            for (const search_pattern& alt : entry.alt_headers)
                match = match || pattern_compare(alt.bytes.data(), head + entry.header_offset, alt.length(),
                                                 entry.case_sensitive) == 0;
            if (match)
                entries |= uint64_t{1} << i;
        }
        return entries;
    };
    // Each header planted, with its letters in random case, among random bytes.
    each_pattern([&](size_t i, const search_pattern& pattern) {
        for (int round = 0; round < 20; ++round) {
            for (uint8_t& b : head)
                b = static_cast<uint8_t>(random());
            for (int k = 0; k < pattern.length(); ++k) {
                uint8_t b = pattern.bytes[k];
                const bool letter = (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
                if (!state.types[i].case_sensitive && letter && random() % 2)
                    b ^= 0x20;
                head[state.types[i].header_offset + k] = b;
            }
            ASSERT_TRUE(matching() & uint64_t{1} << i) << "planted header of entry " << i;
            EXPECT_TRUE(starts.candidates_at(head) & uint64_t{1} << i) << "entry " << i << " round " << round;
        }
    });
    // Boundaries made of the headers' bytes: near misses of every kind.
    for (int round = 0; round < 200000; ++round) {
        for (uint8_t& b : head)
            b = alphabet[random() % alphabet.size()];
        const uint64_t expected = matching();
        ASSERT_EQ(starts.candidates_at(head) & expected, expected) << "round " << round;
    }
    free_children(&root);
}
