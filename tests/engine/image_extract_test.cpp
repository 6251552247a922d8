// The picture extractors on hand-made edge cases and on real pictures laid
// into small images.
#include "media_fixtures.h"

namespace {

// A JFIF picture: APP0 (or the given first segment), DQT, SOF0, DHT, SOS,
// scan bytes without FF, EOI.
struct jpeg_parts {
    int first = 0xE0;
    bytes first_payload = bytes(14, 0x4A);
    bool dqt = true;
    bool dht = true;
    bool fill_before_dht = false;
    size_t scan = 600;
    bool eoi = true;
};

void put_segment(bytes& b, int marker, const bytes& payload)
{
    put(b, {0xFF, marker});
    put_be16(b, static_cast<uint32_t>(payload.size() + 2));
    put(b, payload);
}

bytes make_jpeg(const jpeg_parts& parts = {})
{
    bytes b{0xFF, 0xD8};
    put_segment(b, parts.first, parts.first_payload);
    if (parts.dqt)
        put_segment(b, 0xDB, bytes(65, 0x01));
    put_segment(b, 0xC0, bytes(15, 0x08));
    if (parts.fill_before_dht)
        b.push_back(0xFF);
    if (parts.dht)
        put_segment(b, 0xC4, bytes(29, 0x02));
    put_segment(b, 0xDA, bytes(10, 0x03));
    put_fill(b, parts.scan, 0x5A);
    if (parts.eoi)
        put(b, {0xFF, 0xD9});
    return b;
}

// An Exif APP1 payload holding a complete thumbnail, FF D9 and all.
bytes exif_with_thumbnail()
{
    bytes payload;
    put(payload, std::string_view("Exif\0\0", 6));
    put(payload, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x01});
    put_fill(payload, 40, 0x77);
    put(payload, {0xFF, 0xD9});
    put_fill(payload, 20, 0x00);
    return payload;
}

std::vector<extract_case> jpeg_cases()
{
    bytes plain = make_jpeg();
    bytes exif = make_jpeg({.first = 0xE1, .first_payload = exif_with_thumbnail()});
    bytes fill = make_jpeg({.fill_before_dht = true});
    bytes tail = make_jpeg({.eoi = false});
    // The data ends exactly behind SOF0: the next marker is not in it.
    bytes cut_at_segment = make_jpeg({.first_payload = bytes(120, 0x4A), .dht = false, .scan = 0, .eoi = false});
    cut_at_segment.resize(cut_at_segment.size() - 14);  // SOS gone
    bytes cut_in_segment = make_jpeg({.first_payload = bytes(120, 0x4A)});
    cut_in_segment.resize(150);
    return {
        {"JFIF picture", plain, 0, {}, plain.size(), {find_line("jpg", "jpg", 0, plain.size())}, ""},
        {"Exif picture whose thumbnail ends with FF D9", exif, 0, {}, exif.size(),
         {find_line("jpg", "jpg", 0, exif.size())}, ""},
        {"fill byte before a marker", fill, 0, {}, fill.size(), {find_line("jpg", "jpg", 0, fill.size())}, ""},
        {"DQT right after the start marker", make_jpeg({.first = 0xDB, .first_payload = bytes(65, 1)}), 0, {}, 3,
         {}, "neither APP0 nor APP1"},
        {"no Huffman table", make_jpeg({.dht = false}), 0, {}, 3, {}, "no quantization and Huffman"},
        {"no quantization table", make_jpeg({.dqt = false}), 0, {}, 3, {}, "no quantization and Huffman"},
        {"fewer than 128 bytes", bytes(plain.begin(), plain.begin() + 127), 0, {}, no_resume, {},
         "fewer than 128"},
        {"end marker not in the data", tail, 0, {}, no_resume, {}, "no end marker"},
        {"segment runs past the data", cut_in_segment, 0, {}, no_resume, {}, "segment runs past"},
        {"data ends behind a segment: second chance", cut_at_segment, 0, {}, no_resume, {},
         "next marker lies past"},
        {"data ends behind a segment, in the second chance", cut_at_segment, 0, {.second_chance = true}, 3, {},
         "no quantization and Huffman"},
    };
}

TEST(JpegExtractor, Cases)
{
    check_cases("jpg", jpeg_cases());
}

TEST(JpegExtractor, EndMarkerBeyondTwentyMiBIsNotReported)
{
    bytes picture = make_jpeg({.scan = 20 * 1048576, .eoi = true});
    probe_result got = extract_probe("jpg").run(picture, 0);
    EXPECT_EQ(got.resume, no_resume);
    EXPECT_TRUE(got.finds.empty());
}

// A GIF with a 4-colour global table, a graphic control extension and one
// image whose LZW data holds the bytes 00 3B.
bytes make_gif(const char* version = "89a", bool trailer = true)
{
    bytes b;
    put(b, "GIF");
    put(b, version);
    put_le16(b, 16);
    put_le16(b, 8);
    put(b, {0x81, 0x00, 0x00});
    put_fill(b, 12, 0x40);
    put(b, {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00});
    put(b, {0x2C, 0, 0, 0, 0, 16, 0, 8, 0, 0x00, 0x02});
    put(b, {0x05, 0x84, 0x00, 0x3B, 0x00, 0x3B});
    put(b, {0x03, 0x11, 0x22, 0x33, 0x00});
    if (trailer)
        put(b, {0x3B});
    return b;
}

std::vector<extract_case> gif_cases()
{
    bytes gif89 = make_gif("89a");
    bytes gif87 = make_gif("87a");
    bytes not_blocks;
    put(not_blocks, "GIF89a");
    put_fill(not_blocks, 7, 0x00);
    put(not_blocks, {0x99, 0x10, 0x00, 0x3B, 0x55});
    bytes unended = make_gif("89a", false);
    unended.pop_back();  // the image's sub-blocks run on past the data
    return {
        {"89a with 00 3B inside its image data", gif89, 0, {}, gif89.size(),
         {find_line("gif", "gif", 0, gif89.size())}, ""},
        {"87a", gif87, 0, {}, gif87.size(), {find_line("gif", "gif", 0, gif87.size())}, ""},
        {"other version", make_gif("88a"), 0, {}, 4, {}, "neither 89a nor 87a"},
        {"bytes that are not GIF blocks end at the first 00 3B", not_blocks, 0, {}, 17,
         {find_line("gif", "gif", 0, 17)}, ""},
        {"blocks run past the data", unended, 0, {}, no_resume, {}, "blocks run past"},
        // The source ends there: the first 00 3B, inside the image data, ends it.
        {"blocks run past the data, in the second chance", unended, 0, {.second_chance = true}, 48,
         {find_line("gif", "gif", 0, 48)}, ""},
    };
}

TEST(GifExtractor, Cases)
{
    check_cases("gif", gif_cases());
}

void put_png_chunk(bytes& b, std::string_view type, uint32_t length, uint8_t fill = 0x33)
{
    put_be32(b, length);
    put(b, type);
    put_fill(b, length, fill);
    put_be32(b, 0x12345678);  // CRC, never checked
}

bytes make_png(uint32_t width, uint32_t height, uint32_t idat = 200)
{
    bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    put(ihdr, {8, 2, 0, 0, 0});
    put_be32(b, 13);
    put(b, "IHDR");
    put(b, ihdr);
    put_be32(b, 0);
    put_png_chunk(b, "IDAT", idat);
    put_png_chunk(b, "IEND", 0);
    return b;
}

std::vector<extract_case> png_cases()
{
    bytes square = make_png(3000, 3000);
    bytes zero_chunk = make_png(10, 10);
    set_be32(zero_chunk, 33, 0);  // the IDAT chunk's length
    bytes negative_chunk = make_png(10, 10);
    set_be32(negative_chunk, 33, 0x80000000);
    bytes unprintable = make_png(10, 10);
    unprintable[33 + 200 + 12 + 4] = 0x01;  // the IEND type's first byte
    bytes long_idat = make_png(10, 10, 5000);
    long_idat.resize(1000);
    bytes cut_iend = make_png(10, 10);
    cut_iend.resize(cut_iend.size() - 4);  // IEND's CRC missing
    return {
        {"3000 x 3000", square, 0, {}, square.size(), {find_line("png", "png", 0, square.size())}, ""},
        {"3001 wide", make_png(3001, 64), 0, {}, 8, {}, "width or height"},
        {"3001 high", make_png(64, 3001), 0, {}, 8, {}, "width or height"},
        {"0 high", make_png(64, 0), 0, {}, 8, {}, "width or height"},
        {"fewer than 100 bytes", bytes(square.begin(), square.begin() + 99), 0, {}, no_resume, {},
         "fewer than 100"},
        {"chunk of length 0", zero_chunk, 0, {}, 33, {}, "not positive"},
        {"chunk of negative length", negative_chunk, 0, {}, 33, {}, "not positive"},
        {"next chunk type not printable", unprintable, 0, {}, 33, {}, "not printable"},
        {"chunk runs past the data: second chance", long_idat, 0, {}, no_resume, {}, "chunk runs past"},
        {"chunk runs past the data, in the second chance", long_idat, 0, {.second_chance = true}, 33, {},
         "chunk runs past"},
        {"IEND beyond the data: second chance", cut_iend, 0, {}, no_resume, {}, "IEND chunk runs past"},
        {"IEND beyond the data, in the second chance: cut at rest", cut_iend, 0, {.second_chance = true},
         cut_iend.size(), {find_line("png", "png", 0, cut_iend.size())}, ""},
    };
}

TEST(PngExtractor, Cases)
{
    check_cases("png", png_cases());
}

bytes make_bmp(int32_t width, int32_t height, uint32_t size, uint32_t info = 40, size_t present = 0)
{
    bytes b{'B', 'M'};
    put_le32(b, size);
    put_le32(b, 0);
    put_le32(b, 54);
    put_le32(b, info);
    put_le32(b, static_cast<uint32_t>(width));
    put_le32(b, static_cast<uint32_t>(height));
    put_le16(b, 1);
    put_le16(b, 24);
    b.resize(present ? present : size, 0x66);
    return b;
}

std::vector<extract_case> bmp_cases()
{
    const uint32_t two_mib = 2 * 1048576;
    bytes wide = make_bmp(5000, 10, 150054);
    return {
        {"bottom-up", make_bmp(200, 150, 90054), 0, {}, 90054, {find_line("bmp", "bmp", 0, 90054)}, ""},
        {"5000 wide and 10 high", wide, 0, {}, wide.size(), {find_line("bmp", "bmp", 0, wide.size())}, ""},
        {"top-down", make_bmp(160, -120, 57654), 0, {}, 2, {}, "height"},
        {"2001 high", make_bmp(10, 2001, 60054), 0, {}, 2, {}, "height"},
        {"0 wide", make_bmp(0, 10, 1054), 0, {}, 2, {}, "width"},
        {"2 MiB + 1 bytes", make_bmp(10, 10, two_mib + 1, 40, 4096), 0, {}, 2, {}, "above the maximum"},
        {"size 100", make_bmp(10, 10, 100, 40, 200), 0, {}, 2, {}, "not above 100"},
        {"information header of 1001 bytes", make_bmp(10, 10, 400, 1001), 0, {}, 2, {}, "information header"},
        {"fewer than 100 bytes", make_bmp(10, 10, 400, 40, 99), 0, {}, 2, {}, "fewer than 100"},
        {"file runs past the data", make_bmp(10, 10, 4000, 40, 1000), 0, {}, no_resume, {}, "past the data"},
    };
}

TEST(BmpExtractor, Cases)
{
    check_cases("bmp", bmp_cases());
}

// The finds' offsets count from the chunk's position on the source.
TEST(PictureExtractors, ReportTheHitsAbsoluteOffset)
{
    bytes image = random_bytes(1000, 3);
    bytes picture = make_png(10, 10);
    place(image, 1000, picture);
    probe_result got = extract_probe("png").run(image, 1000, {.position = 8 * 1048576});
    EXPECT_EQ(got.finds, std::vector<std::string>{find_line("png", "png", 8 * 1048576 + 1000, picture.size())});
    EXPECT_EQ(got.resume, 1000 + picture.size());
}

const std::vector<std::string> real_pictures = {
    "DCIM/DSC_0007.JPG",
    "DCIM/DSC_0008.JPG",
    "Pictures/pic_480x360.jpg",
    "Pictures/pic_progressive_800x600.jpg",
    "Pictures/edge_jpeg_no_app_320x240.jpg",
    "Pictures/small_89a_160x120.gif",
    "Pictures/small_87a_120x90.gif",
    "Pictures/pic_320x200.png",
    "Pictures/gradient_3000x3000.png",
    "Pictures/edge_png_3001x64.png",
    "Pictures/bitmap24_200x150.bmp",
    "Pictures/edge_bmp_topdown_160x120.bmp",
};

std::string picture_folder(const corpus_file& file)
{
    return file.format;
}

TEST(PictureExtractors, RealPicturesAreCarvedByteExact)
{
    REQUIRE_CORPUS();
    for (uint64_t first : {uint64_t{1024}, uint64_t{1024 + 512 * 7}}) {
        SCOPED_TRACE(first);
        std::vector<laid_file> laid;
        bytes image = lay_out(real_pictures, first, laid);
        memory_source source(image);
        scan_recorder recorder;
        run_carve(source.node, {"-q", "-t", "jpg,png,gif,bmp", "-i", "x"}, recorder);

        size_t expected = 0;
        for (const laid_file& entry : laid) {
            const found_file* found = find_at(recorder, picture_folder(entry.file), entry.offset);
            if (corpus_picture_rejected(entry.file.name)) {
                EXPECT_EQ(found, nullptr) << entry.file.name;
                continue;
            }
            ++expected;
            expect_exact(image, found, entry.file);
        }
        // Nothing else in the image looks like a picture.
        EXPECT_EQ(recorder.finds().size(), expected) << testing::PrintToString(describe_finds(recorder));
    }
}

// A picture that runs past the end of the first 4 MiB chunk is read again
// whole (the second chance), in quick and in full mode.
TEST(PictureExtractors, PictureAcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    for (const char* name : {"Pictures/pic_320x200.png", "DCIM/DSC_0007.JPG", "Pictures/small_89a_160x120.gif",
                             "Pictures/bitmap24_200x150.bmp"}) {
        for (bool quick : {true, false}) {
            SCOPED_TRACE(std::string(name) + (quick ? " quick" : " full"));
            corpus_file file = corpus_entry(name);
            bytes image = random_bytes(chunk_bytes + 1048576, 11);
            const uint64_t offset = chunk_bytes - 1024;
            place(image, offset, corpus_bytes(file));
            memory_source source(image);
            scan_recorder recorder;
            std::vector<std::string> words{"-t", file.format, "-i", "x"};
            if (quick)
                words.insert(words.begin(), "-q");
            run_carve(source.node, words, recorder);
            expect_exact(image, find_at(recorder, file.format, offset), file);
        }
    }
}

} // namespace
