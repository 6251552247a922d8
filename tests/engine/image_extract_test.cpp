// The picture extractors on hand-made edge cases and on real pictures laid
// into small images.
#include "media_fixtures.h"

#include "engine/crc32.h"

namespace {

// A JFIF picture: APP0 (or the given first segment, or none), DQT, SOF0,
// DHT, SOS, scan bytes without FF, EOI.
struct jpeg_parts {
    // Marker of the segment written between the start marker and DQT, or 0 for none. The JPEG
    // cases set it to APP1, COM, DHT, DRI, APP13 or an unknown marker to test which segments may
    // open a picture.
    int first = 0xE0;  // 0: no segment before DQT
    // The default 14 payload bytes give APP0 a length field of 16, so APP0 takes 18 bytes and ends
    // at offset 20. The cases that insert or overwrite at 2 + 18 rely on this.
    bytes first_payload = bytes(14, 0x4A);
    bool dqt = true;
    bool sof = true;
    bool dht = true;
    // Count of 0xFF fill bytes written after SOF0. They sit directly before DHT's own FF, so the
    // walk meets FF FF … FF C4.
    size_t fill_before_dht = 0;
    // Scan bytes are 0x5A, so no FF, and therefore no marker, appears inside the scan data.
    size_t scan = 600;
    bool eoi = true;
};

// Writes FF, the marker, then a big-endian length that counts its own two bytes and the payload
// but not the marker. Example: a 14-byte payload gives length 16 and a 18-byte segment.
void put_segment(bytes& b, int marker, const bytes& payload)
{
    put(b, {0xFF, marker});
    put_be16(b, static_cast<uint32_t>(payload.size() + 2));
    put(b, payload);
}

// With the defaults the picture is 2 (SOI) + 18 (APP0) + 69 (DQT) + 19 (SOF0) + 33 (DHT) + 14
// (SOS) + 600 (scan) + 2 (EOI) = 757 bytes. Only SOS and the scan are always written.
bytes make_jpeg(const jpeg_parts& parts = {})
{
    bytes b{0xFF, 0xD8};
    if (parts.first)
        put_segment(b, parts.first, parts.first_payload);
    if (parts.dqt)
        put_segment(b, 0xDB, bytes(65, 0x01));
    if (parts.sof)
        put_segment(b, 0xC0, bytes(15, 0x08));
    put_fill(b, parts.fill_before_dht, 0xFF);
    if (parts.dht)
        put_segment(b, 0xC4, bytes(29, 0x02));
    // SOS is written even when DQT, SOF0 or DHT is left out. The missing-table cases therefore
    // fail on the missing table and not on a missing scan.
    put_segment(b, 0xDA, bytes(10, 0x03));
    put_fill(b, parts.scan, 0x5A);
    if (parts.eoi)
        put(b, {0xFF, 0xD9});
    return b;
}

// An Exif APP1 payload holding a complete thumbnail, FF D9 and all.
bytes exif_with_thumbnail()
{
    // The thumbnail's FF D9 lies inside the APP1 payload. An extractor that searched for the first
    // end marker would stop here, so only a walk that skips segments by their length fields finds
    // the picture's real end.
    bytes payload;
    put(payload, std::string_view("Exif\0\0", 6));
    // The thumbnail's DQT marker carries length 4, covering the two 01 bytes that follow.
    put(payload, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x01});
    put_fill(payload, 40, 0x77);
    put(payload, {0xFF, 0xD9});
    // Payload bytes after the thumbnail's end marker, so APP1 does not end right behind FF D9.
    put_fill(payload, 20, 0x00);
    return payload;
}

// Each case lists its name, data, hit offset, run options, the expected resume point (no_resume
// when the extractor asks for more data), the expected finds, and a part of the expected message.
// A rejected JPEG header resumes 3 bytes in.
std::vector<extract_case> jpeg_cases()
{
    bytes plain = make_jpeg();
    bytes exif = make_jpeg({.first = 0xE1, .first_payload = exif_with_thumbnail()});
    // One fill byte gives FF FF C4 between SOF0 and DHT.
    bytes fill = make_jpeg({.fill_before_dht = 1});
    bytes fills = make_jpeg({.fill_before_dht = 5});
    // What encoders and metadata strippers write: DQT right after the start
    // marker; or a comment, or the Huffman table, first.
    bytes no_app = make_jpeg({.first = 0});
    bytes comment_first = make_jpeg({.first = 0xFE, .first_payload = bytes(30, 'c')});
    bytes huffman_first = make_jpeg({.first = 0xC4, .first_payload = bytes(29, 0x02)});
    // A DRI segment of 2 payload bytes, length field 4, as the first segment.
    bytes restart_first = make_jpeg({.first = 0xDD, .first_payload = bytes(2, 0x00)});
    bytes app13_first = make_jpeg({.first = 0xED, .first_payload = bytes(40, 'P')});
    // Marker 0x02 is no segment a JPEG can open with, so the header is rejected.
    bytes unknown_first = make_jpeg({.first = 0x02, .first_payload = bytes(10, 0)});
    bytes restart_marker = make_jpeg();
    // RST0 has no length field. Put at offset 20, right behind APP0, it is a marker that the walk
    // meets where a segment should begin.
    restart_marker.insert(restart_marker.begin() + 2 + 18, {0xFF, 0xD0});  // RST0 behind APP0
    bytes broken_walk = make_jpeg();
    // Offset 20 is where DQT's FF should be. Zeroing it leaves APP0 followed by no marker.
    broken_walk[2 + 18] = 0x00;  // APP0 not followed by a marker
    bytes tail = make_jpeg({.eoi = false});
    // The data ends exactly behind SOF0: the next marker is not in it.
    bytes cut_at_segment = make_jpeg({.first_payload = bytes(120, 0x4A), .dht = false, .scan = 0, .eoi = false});
    // The 14 bytes removed are the SOS segment, so the data ends exactly where the next marker
    // would start.
    cut_at_segment.resize(cut_at_segment.size() - 14);  // SOS gone
    bytes cut_in_segment = make_jpeg({.first_payload = bytes(120, 0x4A)});
    // APP0 ends at 126 and DQT runs from 126 to 195. Cutting at 150 stops inside DQT.
    cut_in_segment.resize(150);
    return {
        {"JFIF picture", plain, 0, {}, plain.size(), {find_line("jpg", "jpg", 0, plain.size())}, ""},
        {"Exif picture whose thumbnail ends with FF D9", exif, 0, {}, exif.size(),
         {find_line("jpg", "jpg", 0, exif.size())}, ""},
        {"fill byte before a marker", fill, 0, {}, fill.size(), {find_line("jpg", "jpg", 0, fill.size())}, ""},
        {"five fill bytes before a marker", fills, 0, {}, fills.size(), {find_line("jpg", "jpg", 0, fills.size())},
         ""},
        {"FF D8 FF DB: no APP segment", no_app, 0, {}, no_app.size(), {find_line("jpg", "jpg", 0, no_app.size())},
         ""},
        {"comment first", comment_first, 0, {}, comment_first.size(),
         {find_line("jpg", "jpg", 0, comment_first.size())}, ""},
        {"Huffman table first", huffman_first, 0, {}, huffman_first.size(),
         {find_line("jpg", "jpg", 0, huffman_first.size())}, ""},
        {"restart interval first", restart_first, 0, {}, restart_first.size(),
         {find_line("jpg", "jpg", 0, restart_first.size())}, ""},
        {"APP13 first", app13_first, 0, {}, app13_first.size(), {find_line("jpg", "jpg", 0, app13_first.size())},
         ""},
        {"a marker that cannot open a JPEG", unknown_first, 0, {}, 3, {}, "no marker that can open"},
        {"a restart marker before the scan", restart_marker, 0, {}, 3, {}, "without a segment"},
        {"a segment not followed by a marker", broken_walk, 0, {}, 3, {}, "not followed by a marker"},
        {"no Huffman table", make_jpeg({.dht = false}), 0, {}, 3, {}, "no quantization table, Huffman"},
        {"no quantization table", make_jpeg({.dqt = false}), 0, {}, 3, {}, "no quantization table, Huffman"},
        {"no frame header", make_jpeg({.sof = false}), 0, {}, 3, {}, "no quantization table, Huffman"},
        {"fewer than 128 bytes", bytes(plain.begin(), plain.begin() + 127), 0, {}, no_resume, {},
         "fewer than 128"},
        {"end marker not in the data", tail, 0, {}, no_resume, {}, "no end marker"},
        {"segment runs past the data", cut_in_segment, 0, {}, no_resume, {}, "segment runs past"},
        {"data ends behind a segment: second chance", cut_at_segment, 0, {}, no_resume, {},
         "next marker lies past"},
        {"data ends behind a segment, in the second chance", cut_at_segment, 0, {.second_chance = true}, 3, {},
         "next marker lies past"},
    };
}

TEST(JpegExtractor, Cases)
{
    check_cases("jpg", jpeg_cases());
}

// A camera picture: Exif with a thumbnail, and an MPF segment listing a
// large preview stored after the first image's end marker. `lead` bytes of
// a comment segment come first.
bytes with_mpf_preview(const bytes& preview, size_t lead = 0)
{
    // This first image grows from SOI; the rest of its segments come from `rest` below.
    bytes first{0xFF, 0xD8};
    // The comment segment takes exactly `lead` bytes: marker 2, length 2, payload lead − 4. So
    // lead must be at least 4.
    if (lead > 0)
        put_segment(first, 0xFE, bytes(lead - 4, 'c'));
    bytes rest = make_jpeg({.first = 0xE1, .first_payload = exif_with_thumbnail()});
    // The Exif picture is appended without its own SOI, so APP1 follows SOI or the comment
    // directly.
    first.insert(first.end(), rest.begin() + 2, rest.end());
    bytes mpf;
    put(mpf, std::string_view("MPF\0", 4));
    put(mpf, {'I', 'I', '*', 0});
    // Offsets in the MPF payload count from the TIFF header "II*\0", which starts right behind
    // "MPF\0".
    put_le32(mpf, 8);  // the index IFD, from the TIFF-style header
    // Three IFD entries: version (undefined type, 4 bytes "0100"), image count (long, 2), and the
    // entry list (undefined, 32 bytes at offset 50). The list sits at 50 = 8 (header) + 2 (count)
    // + 3 × 12 (entries) + 4 (next IFD).
    put_le16(mpf, 3);
    put_le16(mpf, 0xB000), put_le16(mpf, 7), put_le32(mpf, 4), put(mpf, "0100");
    put_le16(mpf, 0xB001), put_le16(mpf, 4), put_le32(mpf, 1), put_le32(mpf, 2);
    put_le16(mpf, 0xB002), put_le16(mpf, 7), put_le32(mpf, 32), put_le32(mpf, 50);
    put_le32(mpf, 0);
    // The first image's entry gets size 0 here and offset 0, since it starts at the file's own
    // SOI. Its size is patched once the MPF segment is in place.
    put_le32(mpf, 0x030000), put_le32(mpf, 0), put_le32(mpf, 0), put_le32(mpf, 0);  // the first image
    // The preview's entry gets its real size now and offset 0 for the moment; the offset is
    // patched at the end of this function.
    put_le32(mpf, 0x010002), put_le32(mpf, static_cast<uint32_t>(preview.size())), put_le32(mpf, 0),
        put_le32(mpf, 0);
    bytes segment;
    put_segment(segment, 0xE2, mpf);
    const size_t app1 = 2 + lead;
    // Reads APP1's big-endian length behind its marker. Skipping the marker (2) and that length
    // puts the MPF segment right behind APP1.
    const size_t at = app1 + 2 + (first[app1 + 2] << 8 | first[app1 + 3]);  // behind APP1
    first.insert(first.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
    // The TIFF header starts 8 bytes into the segment, so `header` is the base of every MPF
    // offset.
    const size_t header = at + 8;  // past FF E2, the length and "MPF\0"
    const size_t entries = header + 50;
    // entries + 4 is the first entry's size field. first.size() now counts the whole first image,
    // MPF segment included, up to its FF D9.
    set_le32(first, entries + 4, static_cast<uint32_t>(first.size()));
    // entries + 16 is the second entry and + 8 its offset field. The preview starts right at
    // first.size(), stated relative to the TIFF header.
    set_le32(first, entries + 16 + 8, static_cast<uint32_t>(first.size() - header));
    // The preview lies behind the first image's end marker, reachable only through the MPF index.
    put(first, preview);
    return first;
}

TEST(JpegExtractor, PartsBeyondTheFirstEndMarker)
{
    const bytes preview = make_jpeg({.scan = 3000});
    const bytes camera = with_mpf_preview(preview);
    // Count of bytes up to and including the first image's FF D9, where a find ends if the preview
    // is not taken.
    const uint64_t first_image = camera.size() - preview.size();
    bytes cut = camera;
    // Only the preview is shortened by 1000 bytes, so the first image stays whole while the listed
    // image runs past the data.
    cut.resize(camera.size() - 1000);
    bytes not_listed = camera;
    // first_image + 1 holds the preview's D8. Zeroing it leaves no SOI at the listed offset, so
    // the find stops at the first image.
    not_listed[first_image + 1] = 0x00;  // what the index points at is no JPEG
    bytes filled = make_jpeg();
    // Two FF bytes go in front of the final FF D9; they must be read as fill, not as a marker.
    filled.insert(filled.end() - 2, {0xFF, 0xFF});  // fill bytes before the end marker
    check_cases("jpg", {
                           {"MPF preview after the first image", camera, 0, {}, camera.size(),
                            {find_line("jpg", "jpg", 0, camera.size())}, ""},
                           {"MPF preview past the data: second chance", cut, 0, {}, no_resume, {},
                            "listed images run past the data"},
                           {"MPF preview past the data, in the second chance", cut, 0, {.second_chance = true},
                            first_image, {find_line("jpg", "jpg", 0, first_image)}, ""},
                           {"MPF index pointing at no JPEG", not_listed, 0, {}, first_image,
                            {find_line("jpg", "jpg", 0, first_image)}, ""},
                           {"fill bytes before the end marker", filled, 0, {}, filled.size(),
                            {find_line("jpg", "jpg", 0, filled.size())}, ""},
                       });
}

// In quick mode the preview, a JPEG of its own, may start at a block
// boundary inside the camera picture: it is the picture's part, not another
// file that would cut it.
TEST(JpegExtractor, PreviewAtABlockBoundaryIsThePicturesOwn)
{
    // The preview carries its own Exif thumbnail, so it starts with FF D8 FF E1 like a camera
    // picture of its own.
    const bytes preview = make_jpeg({.first = 0xE1, .first_payload = exif_with_thumbnail(), .scan = 3000});
    // Built without a lead only to measure the first image's size. A comment segment adds exactly
    // its lead and no field changes width, so that size moves by the lead alone.
    const bytes probe_layout = with_mpf_preview(preview);
    const size_t first_image = probe_layout.size() - preview.size();
    // Pads the first image to a multiple of 512. Example: a 900-byte first image gives (512 − 388)
    // % 512 = 124.
    size_t lead = (512 - first_image % 512) % 512;  // a comment segment moves the preview onto a boundary
    // A lead of 0 to 3 cannot hold a marker and length. Adding 512 keeps the preview on a
    // boundary.
    if (lead < 4)
        lead += 512;
    const bytes camera = with_mpf_preview(preview, lead);
    ASSERT_EQ((camera.size() - preview.size()) % 512, 0u);
    bytes image = random_bytes(65536, 9);
    // 4096 is a multiple of 512, so the preview's start in the image is a block boundary too.
    place(image, 4096, camera);
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "jpg"}, recorder);
    ASSERT_EQ(recorder.finds().size(), 1u);
    EXPECT_EQ(recorder.finds()[0]->offset, 4096u);
    EXPECT_EQ(recorder.finds()[0]->length, camera.size());
    EXPECT_FALSE(recorder.finds()[0]->cut);
}

// A picture larger than the end marker's search bound (20 MiB, a
// high-resolution camera's fine JPEG): its scan data is walked on the source
// to its end marker, in quick and in thorough mode. Without one (the source
// ends inside the scan data) there is no find.
TEST(JpegExtractor, APictureBeyondTheSearchBoundIsWalkedToItsEnd)
{
    // 21 MiB of scan bytes put the end marker past the 20 MiB search bound. place grows the image
    // to hold the picture.
    const bytes picture = make_jpeg({.scan = 21 * 1048576, .eoi = true});
    bytes image = random_bytes(8192, 25);
    place(image, 4096, picture);
    // Random bytes follow the picture, so its end marker is not also the source's end.
    place(image, image.size(), random_bytes(4096, 26));
    bytes unended = random_bytes(8192, 25);
    // Without EOI the source ends inside the scan data, which must give no find.
    place(unended, 4096, make_jpeg({.scan = 21 * 1048576, .eoi = false}));
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick" : "thorough");
        const std::vector<std::string> words = quick ? std::vector<std::string>{"-q", "-t", "jpg"}
                                                     : std::vector<std::string>{"-t", "jpg"};
        memory_source source(image);
        scan_recorder recorder;
        run_scan(source.node, words, recorder);
        EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("jpg", "jpg", 4096, picture.size())});
        memory_source cut(unended);
        scan_recorder nothing;
        run_scan(cut.node, words, nothing);
        EXPECT_EQ(describe_finds(nothing), std::vector<std::string>{});
    }
}

// A GIF with a 4-colour global table, a graphic control extension and one
// image whose LZW data holds the bytes 00 3B, then `more` full sub-blocks.
bytes make_gif(const char* version = "89a", bool trailer = true, size_t more = 0)
{
    bytes b;
    put(b, "GIF");
    put(b, version);
    put_le16(b, 16);
    put_le16(b, 8);
    // Packed byte 0x81 sets the global table flag with size field 1, so 2^(1+1) = 4 colours of 3
    // bytes give the 12 table bytes below.
    put(b, {0x81, 0x00, 0x00});
    put_fill(b, 12, 0x40);
    // Graphic control extension: introducer 21 F9, block size 4, four data bytes, block terminator
    // 00.
    put(b, {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00});
    put(b, {0x2C, 0, 0, 0, 0, 16, 0, 8, 0, 0x00, 0x02});
    // A 5-byte sub-block whose data holds 00 3B twice. Only the walk, which skips it by its length
    // byte, passes over them.
    put(b, {0x05, 0x84, 0x00, 0x3B, 0x00, 0x3B});
    for (size_t i = 0; i < more; ++i) {
        b.push_back(0xFF);
        // Each sub-block is 255 bytes behind a length byte of FF, and every seventh is filled with
        // 3B, so the walk must skip many more false trailer bytes.
        put_fill(b, 255, static_cast<uint8_t>(i % 7 == 0 ? 0x3B : 0x42));
    }
    // A 3-byte sub-block and the zero-length terminator end the image data before the trailer.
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
    // After the 7-byte screen descriptor with no colour table, 0x99 opens no GIF block. The walk
    // fails and the find ends behind the first 00 3B, at 6 + 7 + 4 = 17.
    put(not_blocks, {0x99, 0x10, 0x00, 0x3B, 0x55});
    bytes unended = make_gif("89a", false);
    // Without the trailer the data ends with the terminator 00. Dropping it leaves the sub-block
    // chain open at the data's end.
    unended.pop_back();  // the image's sub-blocks run on past the data
    // Over the old 1 MiB maximum, with 00 3B early in its image data.
    bytes large = make_gif("89a", true, 5000);
    return {
        {"89a with 00 3B inside its image data", gif89, 0, {}, gif89.size(),
         {find_line("gif", "gif", 0, gif89.size())}, ""},
        {"87a", gif87, 0, {}, gif87.size(), {find_line("gif", "gif", 0, gif87.size())}, ""},
        {"over 1 MiB", large, 0, {}, large.size(), {find_line("gif", "gif", 0, large.size())}, ""},
        {"other version", make_gif("88a"), 0, {}, 4, {}, "neither 89a nor 87a"},
        {"bytes that are not GIF blocks end at the first 00 3B", not_blocks, 0, {}, 17,
         {find_line("gif", "gif", 0, 17)}, ""},
        {"blocks run past the data", unended, 0, {}, no_resume, {}, "blocks run past"},
        // The source ends there: the walk shows the picture goes on, so the
        // 00 3B inside its image data does not end it.
        {"blocks run past the data, in the second chance", unended, 0, {.second_chance = true}, 4, {},
         "blocks run past"},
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
    // A fixed CRC here means that only the IHDR CRC, which make_png computes, can make a chunk be
    // rejected.
    put_be32(b, 0x12345678);  // CRC, checked only for IHDR
}

struct ihdr_fields {
    uint32_t width = 10;
    uint32_t height = 10;
    int depth = 8;
    int colour = 2;
    // The value written as IHDR's length field. The chunk still holds 13 data bytes, so 14 claims
    // one byte too many.
    uint32_t length = 13;
    // When false, the lowest bit of the computed CRC is flipped.
    bool good_crc = true;
};

bytes make_png(ihdr_fields ihdr, uint32_t idat = 200)
{
    bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bytes chunk;
    put(chunk, "IHDR");
    put_be32(chunk, ihdr.width);
    put_be32(chunk, ihdr.height);
    put(chunk, {ihdr.depth, ihdr.colour, 0, 0, 0});
    put_be32(b, ihdr.length);
    put(b, chunk);
    // The CRC covers the chunk type and data but not the length, as PNG requires.
    put_be32(b, crc32_of(chunk.data(), chunk.size()) ^ (ihdr.good_crc ? 0 : 1));
    // The signature (8) and IHDR (4 + 4 + 13 + 4) make the IDAT length field start at offset 33,
    // the offset the cases patch and resume at.
    put_png_chunk(b, "IDAT", idat);
    put_png_chunk(b, "IEND", 0);
    return b;
}

bytes make_png(uint32_t width, uint32_t height, uint32_t idat = 200)
{
    return make_png({.width = width, .height = height}, idat);
}

std::vector<extract_case> png_cases()
{
    // Each picture from make_png with the default IDAT is 33 + 212 + 12 = 257 bytes whatever its
    // IHDR says. So found() of another 257-byte picture gives the same line.
    bytes square = make_png(3000, 3000);
    bytes screen = make_png(3840, 2160);
    // 2^31 − 1 is the largest width PNG allows; 2^31 below must be rejected.
    bytes widest = make_png(0x7FFFFFFF, 1);
    bytes zero_chunk = make_png(10, 10);
    set_be32(zero_chunk, 33, 0);  // the IDAT chunk's length
    bytes negative_chunk = make_png(10, 10);
    set_be32(negative_chunk, 33, 0x80000000);
    bytes unprintable = make_png(10, 10);
    // 33 + 4 + 4 + 200 + 4 is IEND's first type byte: IDAT's length, type, data and CRC, then
    // IEND's length.
    unprintable[33 + 200 + 12 + 4] = 0x01;  // the IEND type's first byte
    bytes long_idat = make_png(10, 10, 5000);
    long_idat.resize(1000);
    bytes cut_iend = make_png(10, 10);
    cut_iend.resize(cut_iend.size() - 4);  // IEND's CRC missing
    auto found = [](const bytes& b) { return std::vector<std::string>{find_line("png", "png", 0, b.size())}; };
    return {
        {"3000 x 3000", square, 0, {}, square.size(), found(square), ""},
        {"3840 x 2160", screen, 0, {}, screen.size(), found(screen), ""},
        {"2^31 - 1 wide", widest, 0, {}, widest.size(), found(widest), ""},
        {"grey, 16 bits", make_png({.depth = 16, .colour = 0}), 0, {}, 257, found(make_png({.colour = 0})), ""},
        {"palette, 4 bits", make_png({.depth = 4, .colour = 3}), 0, {}, 257, found(make_png({.colour = 3})), ""},
        {"IHDR CRC wrong", make_png({.good_crc = false}), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"IHDR 14 bytes long", make_png({.length = 14}), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"0 high", make_png(64, 0), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"2^31 wide", make_png(0x80000000, 1), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"palette of 16 bits", make_png({.depth = 16, .colour = 3}), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"RGB of 4 bits", make_png({.depth = 4, .colour = 2}), 0, {}, 8, {}, "IHDR chunk not valid"},
        {"colour type 5", make_png({.colour = 5}), 0, {}, 8, {}, "IHDR chunk not valid"},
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

struct bmp_fields {
    int32_t width = 200;
    int32_t height = 150;
    int bits = 24;
    uint32_t compression = 0;
    uint32_t info = 40;
    uint32_t planes = 1;
    // 54 = 14 file header bytes + 40 information header bytes.
    uint32_t offset = 54;
    int64_t size = -1;    // the size field; -1: the header and the rows
    size_t present = 0;   // bytes there; 0: as many as the size field says
};

uint32_t bmp_rows_size(const bmp_fields& f)
{
    // Rows are padded to 4 bytes. Example: 200 × 24 = 4800 bits, (4800 + 31) / 32 × 4 = 600 bytes,
    // and 150 rows give 90000, the number used in the cases.
    uint32_t row = (static_cast<uint32_t>(f.width) * static_cast<uint32_t>(f.bits) + 31) / 32 * 4;
    // A negative height marks a top-down picture, and its absolute value counts the rows.
    return row * static_cast<uint32_t>(f.height < 0 ? -f.height : f.height);
}

bytes make_bmp(bmp_fields f)
{
    uint32_t size = f.size >= 0 ? static_cast<uint32_t>(f.size) : f.offset + bmp_rows_size(f);
    bytes b{'B', 'M'};
    put_le32(b, size);
    put_le32(b, 0);
    put_le32(b, f.offset);
    put_le32(b, f.info);
    // A 12-byte core header holds 16-bit width, height, planes and bits and no compression field.
    if (f.info == 12) {
        put_le16(b, static_cast<uint32_t>(f.width));
        put_le16(b, static_cast<uint32_t>(f.height));
        put_le16(b, f.planes);
        put_le16(b, static_cast<uint32_t>(f.bits));
    } else {
        put_le32(b, static_cast<uint32_t>(f.width));
        put_le32(b, static_cast<uint32_t>(f.height));
        put_le16(b, f.planes);
        put_le16(b, static_cast<uint32_t>(f.bits));
        put_le32(b, f.compression);
    }
    // Fills up to the size field with 0x66, or to `present` bytes to put the data's end elsewhere.
    b.resize(f.present ? f.present : size, 0x66);
    return b;
}

std::vector<extract_case> bmp_cases()
{
    auto found = [](const bytes& b) { return std::vector<std::string>{find_line("bmp", "bmp", 0, b.size())}; };
    bytes bottom_up = make_bmp({});
    bytes top_down = make_bmp({.width = 160, .height = -120});
    bytes large = make_bmp({.width = 1024, .height = 768});  // over the old 2 MiB
    bytes tall = make_bmp({.width = 10, .height = 5000});
    // 26 = 14 + 12. Rows of 300 bytes × 40 make 12026 bytes.
    bytes core = make_bmp({.width = 100, .height = 40, .info = 12, .offset = 26});
    // 138 = 14 + 124 for the version 5 header.
    bytes v5 = make_bmp({.width = 64, .height = -64, .bits = 32, .compression = 3, .info = 124, .offset = 138});
    // 1078 = 14 + 40 + 256 × 4 palette bytes. A size of 3000 is below the 4096 bytes of
    // uncompressed rows, which run-length coding allows.
    bytes rle = make_bmp({.width = 64, .height = 64, .bits = 8, .compression = 1, .offset = 1078, .size = 3000});
    bytes padded = make_bmp({.width = 200, .height = 150, .size = 54 + 90000 + 2});
    return {
        {"bottom-up", bottom_up, 0, {}, bottom_up.size(), found(bottom_up), ""},
        {"top-down", top_down, 0, {}, top_down.size(), found(top_down), ""},
        {"1024 x 768, 24 bits", large, 0, {}, large.size(), found(large), ""},
        {"5000 high", tall, 0, {}, tall.size(), found(tall), ""},
        {"OS/2 core header", core, 0, {}, core.size(), found(core), ""},
        {"version 5 header, bit fields", v5, 0, {}, v5.size(), found(v5), ""},
        {"run-length coded, smaller than its rows", rle, 0, {}, rle.size(), found(rle), ""},
        {"two bytes after the rows", padded, 0, {}, padded.size(), found(padded), ""},
        {"two planes", make_bmp({.planes = 2}), 0, {}, 2, {}, "plane count"},
        {"12 bits a pixel", make_bmp({.bits = 12}), 0, {}, 2, {}, "bit count"},
        {"run-length coding of 24 bits", make_bmp({.compression = 1}), 0, {}, 2, {}, "compression"},
        {"0 wide", make_bmp({.width = 0, .size = 1054}), 0, {}, 2, {}, "width or height"},
        {"0 high", make_bmp({.height = 0, .size = 1054}), 0, {}, 2, {}, "width or height"},
        {"size field short of the rows", make_bmp({.size = 54 + 90000 - 1}), 0, {}, 2, {}, "does not hold the rows"},
        {"pixel data inside the headers", make_bmp({.offset = 40}), 0, {}, 2, {}, "pixel data offset"},
        {"pixel data past the file", make_bmp({.offset = 60000, .size = 50000}), 0, {}, 2, {}, "pixel data offset"},
        {"information header of 41 bytes", make_bmp({.info = 41}), 0, {}, 2, {}, "information header size"},
        {"above the maximum", make_bmp({.size = 256 * 1048576 + 1, .present = 4096}), 0, {}, 2, {},
         "above the maximum"},
        {"size 100", make_bmp({.width = 2, .height = 2, .size = 100, .present = 200}), 0, {}, 2, {},
         "not above 100"},
        {"fewer than 100 bytes", make_bmp({.present = 99}), 0, {}, 2, {}, "fewer than 100"},
        {"file runs past the data", make_bmp({.present = 1000}), 0, {}, no_resume, {}, "past the data"},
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
    // The hit is at 1000 in this chunk and the chunk lies 8 MiB into the source, so the find's
    // offset adds both. The resume point stays relative to the chunk.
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
    // Finds are filed in a folder named after the format.
    return file.format;
}

TEST(PictureExtractors, RealPicturesAreCarvedByteExact)
{
    REQUIRE_CORPUS();
    // The second layout shifts every picture by 7 blocks of 512, so they land on other block
    // boundaries.
    for (uint64_t first : {uint64_t{1024}, uint64_t{1024 + 512 * 7}}) {
        SCOPED_TRACE(first);
        std::vector<laid_file> laid;
        bytes image = lay_out(real_pictures, first, laid);
        memory_source source(image);
        scan_recorder recorder;
        run_scan(source.node, {"-q", "-t", "jpg,png,gif,bmp"}, recorder);

        for (const laid_file& entry : laid)
            expect_exact(image, find_at(recorder, picture_folder(entry.file), entry.offset), entry.file);
        // Nothing else in the image looks like a picture.
        EXPECT_EQ(recorder.finds().size(), laid.size()) << testing::PrintToString(describe_finds(recorder));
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
            // The picture starts 1024 bytes before the first chunk ends, so it runs on into the
            // next chunk.
            const uint64_t offset = chunk_bytes - 1024;
            place(image, offset, corpus_bytes(file));
            memory_source source(image);
            scan_recorder recorder;
            std::vector<std::string> words{"-t", file.format};
            if (quick)
                words.insert(words.begin(), "-q");
            run_scan(source.node, words, recorder);
            expect_exact(image, find_at(recorder, file.format, offset), file);
        }
    }
}

} // namespace
