// The media extractors on hand-made edge cases and on real files laid into
// small images.
#include "media_fixtures.h"

namespace {

bytes make_riff(std::string_view kind, uint32_t size, size_t present = 0, bool list = true)
{
    bytes b;
    put(b, "RIFF");
    put_le32(b, size);
    put(b, kind);
    put(b, list ? "LIST" : "JUNK");
    b.resize(present ? present : size + 8, 0x21);
    return b;
}

std::vector<extract_case> riff_cases(const char* folder)
{
    // Above the old 20 MiB cap; its odd size's pad byte lies past the source.
    bytes huge = make_riff("WAVE", 20 * 1048576 + 1);
    return {
        {"WAVE", make_riff("WAVE", 5000), 0, {}, 5008, {find_line(folder, "wav", 0, 5008)}, ""},
        {"AVI", make_riff("AVI ", 7000), 0, {}, 7008, {find_line(folder, "avi", 0, 7008)}, ""},
        {"AVI without LIST at offset 12", make_riff("AVI ", 7000, 0, false), 0, {}, 1, {}, "without a LIST"},
        {"neither AVI nor WAVE", make_riff("CDXA", 7000), 0, {}, 1, {}, "no known kind"},
        {"size 0", make_riff("WAVE", 0, 100), 0, {}, 1, {}, "no room for a chunk"},
        {"above 20 MiB, ending with the source", huge, 0, {}, huge.size(),
         {find_line(folder, "wav", 0, huge.size())}, ""},
        {"file runs past the source", make_riff("WAVE", 90000, 4096), 0, {}, 1, {}, "runs past the source"},
    };
}

TEST(RiffExtractor, CasesOfTheRifEntry)
{
    check_cases("rif", riff_cases("rif"));
}

// The avi and wav rows report only their kind; the rif row reports both,
// but leaves each to the row of its kind when the scan selected that row.
TEST(RiffExtractor, EachEntryReportsOnlyItsKind)
{
    const char* left = "a kind its row leaves to another";
    check_cases("avi", {
        {"AVI", make_riff("AVI ", 7000), 0, {}, 7008, {find_line("avi", "avi", 0, 7008)}, ""},
        {"WAVE: skipped", make_riff("WAVE", 5000), 0, {}, 5008, {}, left},
    });
    check_cases("wav", {
        {"WAVE", make_riff("WAVE", 5000), 0, {}, 5008, {find_line("wav", "wav", 0, 5008)}, ""},
        {"AVI: skipped", make_riff("AVI ", 7000), 0, {}, 7008, {}, left},
    });
    check_cases("avi,rif", {
        {"AVI: left to the avi row", make_riff("AVI ", 7000), 0, {}, 7008, {}, left},
        {"WAVE: no wav row, so the rif row's", make_riff("WAVE", 5000), 0, {}, 5008, {find_line("rif", "wav", 0, 5008)}, ""},
    }, 1);
}

const uint8_t asf_header_guid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t asf_properties_guid[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t asf_stream_guid[] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                   0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t asf_video_guid[] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                  0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t asf_audio_guid[] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                  0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t asf_data_guid[] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

struct asf_shape {
    uint32_t file_size = 3000;
    bool broadcast = false;  // the size left unset
    bool video = true;
    bool streams = true;
    int reserved = 2;
    size_t present = 0;  // bytes there: 0 for file_size
};

void put_guid(bytes& b, const uint8_t (&id)[16])
{
    b.insert(b.end(), std::begin(id), std::end(id));
}

// A header object holding the file properties and (unless left out) one
// stream's properties, then a data object of 1000 bytes.
bytes make_asf(const asf_shape& shape)
{
    bytes objects;
    put_guid(objects, asf_properties_guid);
    put_le32(objects, 104);
    put_le32(objects, 0);
    put_fill(objects, 16, 0x55);  // file id
    put_le32(objects, shape.file_size);
    put_le32(objects, 0);
    put_fill(objects, 40, 0);  // date, packets, durations, preroll
    put_le32(objects, shape.broadcast ? 1 : 2);
    put_fill(objects, 12, 0);  // packet sizes, bit rate
    if (shape.streams) {
        put_guid(objects, asf_stream_guid);
        put_le32(objects, 78);
        put_le32(objects, 0);
        put_guid(objects, shape.video ? asf_video_guid : asf_audio_guid);
        put_fill(objects, 78 - 40, 0);
    }
    bytes b;
    put_guid(b, asf_header_guid);
    put_le32(b, static_cast<uint32_t>(30 + objects.size()));
    put_le32(b, 0);
    put_le32(b, shape.streams ? 2 : 1);
    put(b, {1, shape.reserved});
    put(b, objects);
    put_guid(b, asf_data_guid);
    put_le32(b, 1000);
    put_le32(b, 0);
    put_fill(b, 1000 - 24, 0x66);
    b.resize(shape.present ? shape.present : std::max<size_t>(shape.file_size, b.size()), 0x77);
    return b;
}

TEST(AsfExtractor, Cases)
{
    const bytes broadcast = make_asf({.broadcast = true});
    const uint64_t header_and_data = 30 + 104 + 78 + 1000;
    check_cases("wmv", {
        {"a video stream and the file's size", make_asf({}), 0, {}, 3000, {find_line("wmv", "wmv", 0, 3000)}, ""},
        {"sound alone: a wma, in its folder", make_asf({.video = false}), 0, {}, 3000,
         {find_line("wma", "wma", 0, 3000)}, ""},
        {"a broadcast: the header and the data object", broadcast, 0, {}, header_and_data,
         {find_line("wmv", "wmv", 0, header_and_data)}, ""},
        {"no stream properties", make_asf({.streams = false}), 0, {}, 1, {}, "no stream properties"},
        {"file size past the source", make_asf({.present = 2000}), 0, {}, 1, {}, "runs past the source"},
        {"fewer than 30 bytes", make_asf({.present = 29}), 0, {}, 1, {}, "no ASF header"},
    });
}

// A header object the rules turn down is a miss like any other: the reason
// comes back with the result, nothing is printed.
TEST(AsfExtractor, ReservedByteOtherThanTwoIsTurnedDownQuietly)
{
    extract_probe probe("wmv");
    testing::internal::CaptureStdout();
    probe_result got = probe.run(make_asf({.reserved = 1}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(got.resume, 1u);
    EXPECT_EQ(got.miss, "header object of no valid size or object count");
    EXPECT_TRUE(got.finds.empty());
}

bytes atom(std::string_view type, uint32_t size, uint8_t fill = 0x12)
{
    bytes b;
    put_be32(b, size);
    put(b, type);
    put_fill(b, size - 8, fill);
    return b;
}

bytes ftyp(std::string_view brand)
{
    bytes b;
    put_be32(b, 20);
    put(b, "ftyp");
    put(b, brand);
    put_be32(b, 0x200);
    put(b, brand);
    return b;
}

bytes chain(std::initializer_list<bytes> atoms, size_t trailing_zeros = 16)
{
    bytes b;
    for (const bytes& a : atoms)
        put(b, a);
    put_fill(b, trailing_zeros, 0);
    return b;
}

std::vector<extract_case> mov_cases()
{
    const uint64_t four_mib = 4 * 1048576;
    bytes moov_mdat = chain({atom("moov", 100), atom("mdat", 300)});
    bytes long_chain = chain({atom("moov", 100), atom("mdat", 100000)});
    long_chain.resize(1000);
    bytes ends_at_data = chain({atom("moov", 100), atom("mdat", 300)}, 0);
    bytes to_the_end = chain({atom("moov", 100), atom("mdat", 300)}, 0);
    set_be32(to_the_end, 100, 0);  // the last box runs to the end of the file
    to_the_end.resize(5000, 0x12);
    const char* no_pair = "movie without both its movie box and its media data";
    return {
        {"moov then mdat", moov_mdat, 4, {}, 400, {find_line("mov", "mov", 0, 400)}, ""},
        {"moov, free, then another type: no mdat", chain({atom("moov", 100), atom("free", 50), atom("abcd", 30)}),
         4, {}, 5, {}, no_pair},
        {"ftyp with brand qt", chain({ftyp("qt  "), atom("moov", 100), atom("mdat", 300)}), 4, {}, 420,
         {find_line("mov", "mov", 0, 420)}, ""},
        {"ftyp with brand isom: an mp4, in its folder",
         chain({ftyp("isom"), atom("free", 8), atom("mdat", 300), atom("moov", 100)}), 4, {}, 428,
         {find_line("mp4", "mp4", 0, 428)}, ""},
        {"ftyp with brand 3gp5", chain({ftyp("3gp5"), atom("moov", 100), atom("mdat", 300)}), 4, {}, 420,
         {find_line("3gp", "3gp", 0, 420)}, ""},
        {"a HEIF picture is the heic row's", chain({ftyp("heic"), atom("meta", 100), atom("mdat", 300)}), 4, {},
         420, {}, "a kind its row leaves to another"},
        {"ftyp only after the first atom", chain({atom("moov", 100), ftyp("qt  "), atom("mdat", 300)}), 4, {}, 5,
         {}, no_pair},
        {"last box of size 0 runs to the end", to_the_end, 4, {}, 5000, {find_line("mov", "mov", 0, 5000)}, ""},
        {"box runs past the source", long_chain, 4, {}, 5, {}, "runs past the source"},
        {"chain ends with the data", ends_at_data, 4, {}, 400, {find_line("mov", "mov", 0, 400)}, ""},
        {"size before the chunk: second chance", bytes(moov_mdat.begin() + 2, moov_mdat.end()), 2,
         {.position = four_mib}, no_resume, {}, "before the chunk"},
        {"hit at the source's start", bytes(moov_mdat.begin() + 2, moov_mdat.end()), 2, {}, 3, {},
         "before the source"},
        // Cameras and encoders write the media data first and the movie atom last.
        {"mdat, then moov", chain({atom("mdat", 3000), atom("moov", 200)}), 4, {}, 3200,
         {find_line("mov", "mov", 0, 3200)}, ""},
        {"wide, mdat, moov", chain({atom("wide", 8), atom("mdat", 3000), atom("moov", 200)}), 4, {}, 3208,
         {find_line("mov", "mov", 0, 3208)}, ""},
        {"free, mdat, moov, free", chain({atom("free", 40), atom("mdat", 3000), atom("moov", 200), atom("free", 60)}),
         4, {}, 3300, {find_line("mov", "mov", 0, 3300)}, ""},
        {"skip, mdat, moov", chain({atom("skip", 16), atom("mdat", 500), atom("moov", 200)}), 4, {}, 716,
         {find_line("mov", "mov", 0, 716)}, ""},
        {"mdat and no moov after it", chain({atom("mdat", 3000), atom("abcd", 200)}), 4, {}, 5, {}, no_pair},
        {"free and another type", chain({atom("free", 100), atom("abcd", 200)}), 4, {}, 5, {}, no_pair},
    };
}

TEST(MovExtractor, Cases)
{
    check_cases("mov", mov_cases());
}

TEST(MovExtractor, PnotChainOfTheVjpegEntry)
{
    bytes movie = chain({atom("pnot", 20), atom("PICT", 100), atom("moov", 100), atom("mdat", 200)});
    check_cases("vjpeg", {{"pnot, PICT, moov, mdat", movie, 4, {}, 420, {find_line("mov", "mov", 0, 420)}, ""}});
}

// Packs of `pack_size` bytes: a pack header (MPEG-1, or MPEG-2 with its
// stuffing), a system header in the first pack, and one video packet
// filling the rest; `zeros` zero bytes between packs.
struct mpeg_parts {
    size_t packs = 3;
    size_t pack_size = 2048;
    bool end_code = true;
    bool mpeg2 = false;
    size_t stuffing = 0;
    size_t zeros = 0;
    size_t system_header_every = 0;  // 0: only the first pack has one
};

bytes make_mpeg(const mpeg_parts& parts)
{
    bytes b;
    for (size_t i = 0; i < parts.packs; ++i) {
        if (i > 0)
            put_fill(b, parts.zeros, 0);
        size_t start = b.size();
        if (parts.mpeg2) {
            put(b, {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3});
            b.push_back(static_cast<uint8_t>(0xF8 | parts.stuffing));
            put_fill(b, parts.stuffing, 0xFF);
        } else {
            put(b, {0, 0, 1, 0xBA, 0x21, 0x11, 0x11, 0x11, 0x11, 0x81, 0x11, 0x11});
        }
        if (i == 0 || (parts.system_header_every > 0 && i % parts.system_header_every == 0)) {
            put(b, {0, 0, 1, 0xBB});
            put_be16(b, 6);
            put_fill(b, 6, 0x80);
        }
        size_t payload = parts.pack_size - (b.size() - start) - 6;
        put(b, {0, 0, 1, 0xE0});
        put_be16(b, static_cast<uint32_t>(payload));
        put_fill(b, payload, 0x77);
    }
    if (parts.end_code)
        put(b, {0, 0, 1, 0xB9});
    return b;
}

bytes make_mpeg(size_t packs, size_t pack_size = 2048, bool end_code = true)
{
    return make_mpeg({.packs = packs, .pack_size = pack_size, .end_code = end_code});
}

// A video elementary stream: a sequence header (with a sequence extension
// for MPEG-2), a group of pictures, then pictures of two slices each.
bytes make_video_stream(size_t pictures, bool end_code, bool mpeg2 = false, size_t slice = 700)
{
    bytes b;
    put(b, {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18});  // 352 x 240, 4:3, 29.97
    if (mpeg2)
        put(b, {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    put(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40});
    for (size_t i = 0; i < pictures; ++i) {
        put(b, {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
        for (int row = 1; row <= 2; ++row) {
            put(b, {0, 0, 1, row});
            put_fill(b, slice, 0x5A);
        }
    }
    if (end_code)
        put(b, {0, 0, 1, 0xB7});
    return b;
}

std::vector<extract_case> mpeg_cases()
{
    auto found = [](size_t length, const char* extension = "mpg") {
        return std::vector<std::string>{find_line("mpg", extension, 0, length)};
    };
    auto followed = [](bytes b, const bytes& after) {
        put(b, after);
        return b;
    };
    bytes ended = make_mpeg(3);
    bytes short_stream = make_mpeg(1, 1000);
    bytes no_system_header = make_mpeg(3);
    no_system_header[15] = 0xBC;
    bytes no_markers = make_mpeg(3);
    no_markers[9] = 0x01;  // the mux rate's marker bit
    // ffmpeg writes no end code: the stream ends after its last pack.
    const bytes random_tail = random_bytes(3000, 5);
    bytes three_packs = followed(make_mpeg(3, 2048, false), random_tail);
    bytes two_packs = followed(make_mpeg(2, 2048, false), random_tail);
    bytes long_unended = followed(make_mpeg(520, 2048, false), bytes(4096, 0));
    bytes mpeg2 = make_mpeg({.mpeg2 = true, .stuffing = 3});
    bytes mpeg2_unended = followed(make_mpeg({.packs = 5, .end_code = false, .mpeg2 = true}), random_tail);
    // VCD sectors: zeros fill each pack up to 2324 bytes.
    bytes zero_filled = make_mpeg({.packs = 4, .pack_size = 2304, .zeros = 20});
    // A stream without end code, the zeros of its last block, then another stream.
    bytes two_streams = followed(followed(make_mpeg(4, 2048, false), bytes(512, 0)), make_mpeg(3));
    bytes cut = make_mpeg(3);
    cut.resize(5000);
    bytes long_cut = make_mpeg(600);
    long_cut.resize(1100000);
    bytes ends_at_pack = make_mpeg(3, 2048, false);
    bytes zeros_to_the_end = followed(make_mpeg(3, 2048, false), bytes(100, 0));

    bytes video = make_video_stream(4, true);
    bytes video2 = followed(make_video_stream(4, false, true), random_tail);
    const size_t last_picture = video2.size() - random_tail.size() - (8 + 2 * 704);
    bytes bad_rate = make_video_stream(4, true);
    bad_rate[7] = 0x10;  // frame rate code 0
    bytes one_picture = followed(make_video_stream(1, false), random_tail);
    return {
        {"ends with the end code", ended, 0, {}, ended.size(), found(ended.size()), ""},
        {"shorter than 1024 bytes", short_stream, 0, {}, 4, {}, "shorter than 1024"},
        {"no system header", no_system_header, 0, {}, 4, {}, "no system header"},
        {"a marker bit clear", no_markers, 0, {}, 4, {}, "marker bits"},
        {"no end code, three packs", three_packs, 0, {}, 3 * 2048, found(3 * 2048), ""},
        {"no end code, two packs", two_packs, 0, {}, 4, {}, "fewer than 3 packs"},
        {"no end code, over 1 MiB", long_unended, 0, {}, 520 * 2048, found(520 * 2048), ""},
        {"MPEG-2 packs with stuffing", mpeg2, 0, {}, mpeg2.size(), found(mpeg2.size()), ""},
        {"MPEG-2 packs, no end code", mpeg2_unended, 0, {}, 5 * 2048, found(5 * 2048), ""},
        {"zeros between packs", zero_filled, 0, {}, zero_filled.size(), found(zero_filled.size()),
         ""},
        {"zeros, then another stream", two_streams, 0, {}, 4 * 2048, found(4 * 2048), ""},
        {"packet runs past the data: second chance", cut, 0, {}, no_resume, {}, "packet runs past"},
        {"packet runs past the data, in the second chance", cut, 0, {.second_chance = true}, 4, {},
         "fewer than 3 packs"},
        // Cut by the source's end: reported up to its last complete pack.
        {"long stream cut, in the second chance", long_cut, 0, {.second_chance = true}, 1099776,
         found(1099776), ""},
        {"data ends behind a pack: second chance", ends_at_pack, 0, {}, no_resume, {}, "packet runs past"},
        {"data ends in zeros behind a pack: second chance", zeros_to_the_end, 0, {}, no_resume, {},
         "the data ends before the next start code"},
        {"video stream with its end code", video, 0, {}, video.size(), found(video.size(), "m1v"), ""},
        // Slices carry no lengths: where the data ends the stream may go on.
        {"video stream without end code: second chance", video2, 0, {}, no_resume, {},
         "the data ends inside the stream"},
        {"MPEG-2 video stream without end code, in the second chance: up to its last complete picture", video2,
         0, {.second_chance = true}, last_picture, found(last_picture, "m2v"), ""},
        {"sequence header with frame rate code 0", bad_rate, 0, {}, 4, {}, "sequence header not valid"},
        {"one picture, not known complete", one_picture, 0, {.second_chance = true}, 4, {},
         "no complete picture"},
    };
}

// A stream that repeats its system header (as muxers do now and then) at
// packs on block boundaries is one file: those packs are its own, not new
// streams that would cut it.
TEST(MpegExtractor, RepeatedSystemHeadersAreTheStreamsOwn)
{
    const bytes stream = make_mpeg({.packs = 12, .end_code = false, .system_header_every = 4});
    bytes image = random_bytes(131072, 17);
    place(image, 4096, stream);
    place(image, 4096 + stream.size(), bytes(4096, 0));
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "mpg"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mpg", "mpg", 4096, stream.size())});
    ASSERT_EQ(recorder.finds().size(), 1u);
    EXPECT_FALSE(recorder.finds()[0]->cut);
}

TEST(MpegExtractor, Cases)
{
    check_cases("mpg", mpeg_cases());
}

struct media_expectation {
    std::string name;
    std::vector<std::string> folders;  // where it is reported; empty: rejected by the rules
    std::string extension;
};

// What the media rows find of the corpus's media files, the rif row among
// them: it leaves every AVI and WAVE file to the avi and wav rows.
const std::vector<media_expectation> media_files = {
    {"Music/tone_22k_mono_2s.wav", {"wav"}, "wav"},
    {"Video/clip_mpeg4_160x120.avi", {"avi"}, "avi"},
    {"Video/clip_wmv2_160x120.wmv", {"wmv"}, "wmv"},
    {"Video/clip_faststart_160x120.mov", {"mov"}, "mov"},
    {"Video/clip_ffmpeg_mpeg1.mpg", {"mpg"}, "mpg"},
    {"Music/noise_44k_stereo_5s.wav", {"wav"}, "wav"},
    {"Video/edge_mov_mdat_first_160x120.mov", {"mov"}, "mov"},
    {"Video/clip_mplex_vcd.mpg", {"mpg"}, "mpg"},
};

const char* media_list = "mpg,avi,wmv,mov,wav,vjpeg,rif";

TEST(MediaExtractors, RealMediaFilesAreCarvedByteExact)
{
    REQUIRE_CORPUS();
    std::vector<std::string> names;
    for (const media_expectation& m : media_files)
        names.push_back(m.name);
    for (uint64_t first : {uint64_t{512}, uint64_t{512 * 12}}) {
        SCOPED_TRACE(first);
        std::vector<laid_file> laid;
        bytes image = lay_out(names, first, laid, 5);
        memory_source source(image);
        scan_recorder recorder;
        run_scan(source.node, {"-q", "-t", media_list}, recorder);

        size_t expected = 0;
        for (size_t i = 0; i < laid.size(); ++i) {
            const media_expectation& m = media_files[i];
            SCOPED_TRACE(m.name);
            for (const std::string& folder : m.folders) {
                const found_file* found = find_at(recorder, folder, laid[i].offset);
                expect_exact(image, found, laid[i].file);
                if (found) {
                    EXPECT_EQ(found->name, std::to_string(laid[i].offset / 512) + "." + m.extension);
                }
            }
            expected += m.folders.size();
        }
        EXPECT_EQ(recorder.finds().size(), expected) << testing::PrintToString(describe_finds(recorder));
    }
}

// A media file running past the end of the first 4 MiB chunk is read again
// whole (the second chance), in quick and in full mode.
TEST(MediaExtractors, MediaFileAcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    for (const media_expectation& m : media_files) {
        if (m.folders.empty())
            continue;
        for (bool quick : {true, false}) {
            SCOPED_TRACE(m.name + (quick ? " quick" : " full"));
            corpus_file file = corpus_entry(m.name);
            bytes image = random_bytes(chunk_bytes + 1048576, 13);
            const uint64_t offset = chunk_bytes - 1024;
            place(image, offset, corpus_bytes(file));
            memory_source source(image);
            scan_recorder recorder;
            std::vector<std::string> words{"-t", m.folders[0]};
            if (quick)
                words.insert(words.begin(), "-q");
            run_scan(source.node, words, recorder);
            expect_exact(image, find_at(recorder, m.folders[0], offset), file);
        }
    }
}

TEST(MediaExtractors, LongMpegStreamAcrossTheChunkBoundary)
{
    bytes stream = make_mpeg(600);
    bytes image = random_bytes(chunk_bytes + 2 * 1048576, 19);
    const uint64_t offset = chunk_bytes - 700 * 1024 + 512;  // the chunk ends inside a packet
    place(image, offset, stream);
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "mpg"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mpg", "mpg", offset, stream.size())});
}

// A program stream whose packs go on past the row's maximum size (50 MiB) is
// walked pack by pack on the source to its end: with its end code, or behind
// its last pack.
TEST(MediaExtractors, AProgramStreamPastTheMaximumSizeIsWalkedToItsEnd)
{
    for (bool end_code : {true, false}) {
        SCOPED_TRACE(end_code ? "with its end code" : "without one");
        const bytes stream = make_mpeg(27000, 2048, end_code);  // some 53 MiB
        bytes image = random_bytes(8192, 27);
        place(image, 4096, stream);
        place(image, image.size(), random_bytes(4096, 28));
        memory_source source(image);
        scan_recorder recorder;
        run_scan(source.node, {"-q", "-t", "mpg"}, recorder);
        EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mpg", "mpg", 4096, stream.size())});
    }
}

// A movie written without "ftyp" starts with its moov atom; quick mode sees
// the atom's type 4 bytes past the sector boundary.
// ffmpeg's movie with its media data first, as a camera writes it without
// the "ftyp" atom: starting with "wide", or with "mdat" itself. Found whole,
// also across the chunk's end.
TEST(MediaExtractors, MediaDataFirstMovies)
{
    REQUIRE_CORPUS();
    const bytes movie = corpus_bytes("Video/edge_mov_mdat_first_160x120.mov");  // ftyp, wide, mdat, moov
    ASSERT_TRUE(movie.size() > 28 && std::string(movie.begin() + 24, movie.begin() + 28) == "wide");
    const bytes wide_first(movie.begin() + 20, movie.end());
    const bytes mdat_first(movie.begin() + 28, movie.end());
    for (const bytes* file : {&wide_first, &mdat_first}) {
        for (uint64_t offset : {uint64_t{8192}, chunk_bytes - 4096}) {
            SCOPED_TRACE(std::to_string(file->size()) + " bytes at " + std::to_string(offset));
            bytes image = random_bytes(chunk_bytes + 262144, 31);
            place(image, offset, *file);
            memory_source source(image);
            scan_recorder recorder;
            run_scan(source.node, {"-q", "-t", "mov"}, recorder);
            ASSERT_EQ(recorder.finds().size(), 1u);
            const found_file* found = recorder.finds()[0];
            EXPECT_EQ(found->name, std::to_string(offset / 512) + ".mov");
            EXPECT_EQ(found->offset, offset);
            EXPECT_EQ(bytes(image.begin() + static_cast<std::ptrdiff_t>(found->offset),
                            image.begin() + static_cast<std::ptrdiff_t>(found->offset + found->length)),
                      *file);
        }
    }
}

TEST(MediaExtractors, MoovFirstMovieInQuickMode)
{
    bytes movie = chain({atom("moov", 700), atom("mdat", 5000)}, 0);
    bytes image = random_bytes(64 * 1024, 17);
    place(image, 1536, movie);
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "mov"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mov", "mov", 1536, movie.size())});
}

// In full mode a moov type in the first 4 bytes of a chunk has its size in
// the chunk before; the second chance starts 4 bytes before the hit.
TEST(MediaExtractors, MoovAtTheStartOfAChunkInFullMode)
{
    bytes movie = chain({atom("moov", 700), atom("mdat", 5000)}, 0);
    bytes image(chunk_bytes + 65536, 0);
    const uint64_t offset = chunk_bytes - 2;
    place(image, offset, movie);
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, {"-t", "mov"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mov", "mov", offset, movie.size())});
}

} // namespace
