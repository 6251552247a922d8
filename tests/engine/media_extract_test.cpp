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
    bytes huge = make_riff("WAVE", 20 * 1048576 + 1);
    return {
        {"WAVE", make_riff("WAVE", 5000), 0, {}, 5000, {find_line(folder, "wav", 0, 5008)}, ""},
        {"AVI", make_riff("AVI ", 7000), 0, {}, 7000, {find_line(folder, "avi", 0, 7008)}, ""},
        {"AVI without LIST at offset 12", make_riff("AVI ", 7000, 0, false), 0, {}, 4, {}, "without a LIST"},
        {"neither AVI nor WAVE", make_riff("CDXA", 7000), 0, {}, 4, {}, "neither AVI nor WAVE"},
        {"size 0", make_riff("WAVE", 0, 100), 0, {}, 4, {}, "not positive"},
        {"above 20 MiB with the data there", huge, 0, {}, 4, {}, "above the maximum"},
        {"file runs past the data: second chance", make_riff("WAVE", 90000, 4096), 0, {}, no_resume, {},
         "runs past the data"},
        {"file runs past the data, in the second chance", make_riff("WAVE", 90000, 4096), 0,
         {.second_chance = true}, 4, {}, "runs past the data"},
    };
}

TEST(RiffExtractor, CasesOfTheRifEntry)
{
    check_cases("rif", riff_cases("rif"));
}

TEST(RiffExtractor, EachEntryReportsOnlyItsKind)
{
    check_cases("avi", {
        {"AVI", make_riff("AVI ", 7000), 0, {}, 7000, {find_line("avi", "avi", 0, 7008)}, ""},
        {"WAVE: skipped", make_riff("WAVE", 5000), 0, {}, 5000, {}, ""},
    });
    check_cases("wav", {
        {"WAVE", make_riff("WAVE", 5000), 0, {}, 5000, {find_line("wav", "wav", 0, 5008)}, ""},
        {"AVI: skipped", make_riff("AVI ", 7000), 0, {}, 7000, {}, ""},
    });
}

const uint8_t asf_header_guid[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t asf_properties_guid[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// The header object, then `before` bytes of another object, then the file
// properties object with the file's size.
bytes make_asf(uint32_t file_size, size_t present, int reserved = 1, uint32_t objects = 5, size_t before = 40)
{
    bytes b(std::begin(asf_header_guid), std::end(asf_header_guid));
    put_le32(b, 659);
    put_le32(b, 0);
    put_le32(b, objects);
    put(b, {reserved, 2});
    put_fill(b, before, 0x44);
    b.insert(b.end(), std::begin(asf_properties_guid), std::end(asf_properties_guid));
    put_le32(b, 104);
    put_le32(b, 0);
    put_fill(b, 16, 0x55);  // file id
    put_le32(b, file_size);
    put_le32(b, 0);
    b.resize(present, 0x66);
    return b;
}

std::vector<extract_case> asf_cases()
{
    return {
        {"header and file properties", make_asf(3000, 3000), 0, {}, 3000, {find_line("wmv", "wmv", 0, 3000)}, ""},
        {"fewer than 70 bytes", make_asf(3000, 69), 0, {}, no_resume, {}, "fewer than 70"},
        {"no header objects", make_asf(3000, 3000, 1, 0), 0, {}, 30, {}, "header object"},
        {"file properties not in the data", make_asf(3000, 3000, 1, 5, 4000), 0, {}, no_resume, {},
         "no file properties"},
        {"file size past the data", make_asf(3000, 2000), 0, {}, no_resume, {}, "past the data"},
        {"file size 0", make_asf(0, 2000), 0, {}, no_resume, {}, "file size 0"},
    };
}

TEST(AsfExtractor, Cases)
{
    check_cases("wmv", asf_cases());
}

TEST(AsfExtractor, ReservedByteTwoPrintsTheErrorLine)
{
    extract_probe probe("wmv");
    testing::internal::CaptureStdout();
    probe_result got = probe.run(make_asf(3000, 3000, 2), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WMV err num_header_objs=5 headerSize=659\n");
    EXPECT_EQ(got.resume, 30u);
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
    return {
        {"moov then mdat", moov_mdat, 4, {}, 400, {find_line("mov", "mov", 0, 400)}, ""},
        {"moov, wide, mp3 atom, trak, mdat",
         chain({atom("moov", 100), atom("wide", 8), atom("mp3 ", 20), atom("trak", 40), atom("mdat", 300)}), 4, {},
         468, {find_line("mov", "mov", 0, 468)}, ""},
        {"moov, free, then another type: no mdat", chain({atom("moov", 100), atom("free", 50), atom("abcd", 30)}),
         4, {}, 150, {}, "no mdat"},
        {"ftyp with brand qt", chain({ftyp("qt  "), atom("moov", 100), atom("mdat", 300)}), 4, {}, 420,
         {find_line("mov", "mov", 0, 420)}, ""},
        {"ftyp with brand isom", chain({ftyp("isom"), atom("free", 8), atom("mdat", 300), atom("moov", 100)}), 4,
         {}, 428, {find_line("mov", "mp4", 0, 428)}, ""},
        {"ftyp only as the first atom", chain({atom("moov", 100), ftyp("qt  "), atom("mdat", 300)}), 4, {}, 100,
         {}, "no mdat"},
        {"atom size 0", chain({atom("moov", 8)}), 4, {}, 8, {}, "atom size 0"},
        {"atom above the maximum", chain({atom("moov", 8)}), 4, {}, 8, {}, "above the maximum"},
        {"chain runs past the data: second chance", long_chain, 4, {}, no_resume, {}, "runs past the data"},
        {"chain ends with the data: second chance", ends_at_data, 4, {}, no_resume, {}, "end of the data"},
        {"chain ends with the data, in the second chance", ends_at_data, 4, {.second_chance = true}, 400,
         {find_line("mov", "mov", 0, 400)}, ""},
        {"size before the chunk: second chance", bytes(moov_mdat.begin() + 2, moov_mdat.end()), 2,
         {.position = four_mib}, no_resume, {}, "before the chunk"},
        {"hit at the source's start", bytes(moov_mdat.begin() + 2, moov_mdat.end()), 2, {}, 6, {},
         "no atom size"},
    };
}

TEST(MovExtractor, Cases)
{
    std::vector<extract_case> cases = mov_cases();
    set_be32(cases[6].data, 0, 0);
    set_be32(cases[7].data, 0, 40 * 1048576 + 1);
    check_cases("mov", cases);
}

TEST(MovExtractor, PnotChainOfTheVjpegEntry)
{
    bytes movie = chain({atom("pnot", 20), atom("PICT", 100), atom("moov", 100), atom("mdat", 200)});
    check_cases("vjpeg", {{"pnot, PICT, moov, mdat", movie, 4, {}, 420, {find_line("mov", "mov", 0, 420)}, ""}});
}

// MPEG-1 packs of `pack_size` bytes: a pack header, a system header in the
// first pack only, and one video packet filling the rest.
bytes make_mpeg(size_t packs, size_t pack_size = 2048, bool end_code = true)
{
    bytes b;
    for (size_t i = 0; i < packs; ++i) {
        size_t start = b.size();
        put(b, {0, 0, 1, 0xBA, 0x21, 0x11, 0x11, 0x11, 0x11, 0x81, 0x11, 0x11});
        if (i == 0) {
            put(b, {0, 0, 1, 0xBB});
            put_be16(b, 6);
            put_fill(b, 6, 0x80);
        }
        size_t payload = pack_size - (b.size() - start) - 6;
        put(b, {0, 0, 1, 0xE0});
        put_be16(b, static_cast<uint32_t>(payload));
        put_fill(b, payload, 0x77);
    }
    if (end_code)
        put(b, {0, 0, 1, 0xB9});
    return b;
}

std::vector<extract_case> mpeg_cases()
{
    bytes ended = make_mpeg(3);
    bytes short_stream = make_mpeg(1, 1000);
    bytes no_system_header = make_mpeg(3);
    no_system_header[15] = 0xBC;
    bytes long_unended = make_mpeg(520, 2048, false);  // 1,064,960 bytes
    long_unended.resize(long_unended.size() + 4096, 0);
    bytes short_unended = make_mpeg(100, 2048, false);
    short_unended.resize(short_unended.size() + 4096, 0);
    bytes cut = make_mpeg(3);
    cut.resize(5000);
    // Far into a long stream the packet sizes summed with their offsets pass
    // 50 MiB, yet the stream itself fits easily.
    bytes far_cut = make_mpeg(600);
    far_cut.resize(700000);
    bytes long_cut = make_mpeg(600);
    long_cut.resize(1100000);
    bytes huge_packet = make_mpeg(1, 60000);
    huge_packet.resize(2000);
    bytes ends_at_pack = make_mpeg(3, 2048, false);
    bytes zeros_then_end = make_mpeg(3, 2048, false);
    zeros_then_end.resize(zeros_then_end.size() + 100, 0);
    return {
        {"ends with the end code", ended, 0, {}, ended.size(), {find_line("mpg", "mpg", 0, ended.size())}, ""},
        {"shorter than 1024 bytes", short_stream, 0, {}, 4, {}, "shorter than 1024"},
        {"no system header", no_system_header, 0, {}, 4, {}, "no system header"},
        // Without an end code the stream ends at its last restart position,
        // 3 bytes into the zeros behind it, plus 4.
        {"no end code, over 1 MiB", long_unended, 0, {}, 520 * 2048 + 7,
         {find_line("mpg", "mpg", 0, 520 * 2048 + 7)}, ""},
        {"no end code, under 1 MiB", short_unended, 0, {}, 4, {}, "before 1 MiB"},
        {"packet runs past the data: second chance", cut, 0, {}, no_resume, {}, "packet runs past"},
        {"packet runs past the data, in the second chance", cut, 0, {.second_chance = true}, no_resume, {},
         "packet runs past"},
        {"packet runs past the data far into the stream: second chance", far_cut, 0, {}, no_resume, {},
         "packet runs past"},
        // Cut by the source's end past 1 MiB: reported up to the last pack's start.
        {"long stream cut, in the second chance", long_cut, 0, {.second_chance = true}, 1099776 + 7,
         {find_line("mpg", "mpg", 0, 1099776 + 7)}, ""},
        {"packet above 51,200 bytes runs past the data", huge_packet, 0, {}, 7, {}, "above 51,200"},
        {"data ends at a start code: second chance", ends_at_pack, 0, {}, no_resume, {}, "start code lies past"},
        {"data ends within the start code search: second chance", zeros_then_end, 0, {}, no_resume, {},
         "reaches past the data"},
    };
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

// What the Media list finds of the corpus's media files. The ffmpeg MPEG-1
// stream has no end code and is under 1 MiB, which the MPEG rules reject.
const std::vector<media_expectation> media_files = {
    {"Music/tone_22k_mono_2s.wav", {"wav", "rif"}, "wav"},
    {"Video/clip_mpeg4_160x120.avi", {"avi", "rif"}, "avi"},
    {"Video/clip_wmv2_160x120.wmv", {"wmv"}, "wmv"},
    {"Video/clip_faststart_160x120.mov", {"mov"}, "mov"},
    {"Video/clip_ffmpeg_mpeg1.mpg", {}, ""},
    {"Music/noise_44k_stereo_5s.wav", {"wav", "rif"}, "wav"},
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
        run_carve(source.node, {"-q", "-t", media_list, "-i", "x"}, recorder);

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
            std::vector<std::string> words{"-t", m.folders[0], "-i", "x"};
            if (quick)
                words.insert(words.begin(), "-q");
            run_carve(source.node, words, recorder);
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
    run_carve(source.node, {"-q", "-t", "mpg", "-i", "x"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mpg", "mpg", offset, stream.size())});
}

// A movie written without "ftyp" starts with its moov atom; quick mode sees
// the atom's type 4 bytes past the sector boundary.
TEST(MediaExtractors, MoovFirstMovieInQuickMode)
{
    bytes movie = chain({atom("moov", 700), atom("mdat", 5000)}, 0);
    bytes image = random_bytes(64 * 1024, 17);
    place(image, 1536, movie);
    memory_source source(image);
    scan_recorder recorder;
    run_carve(source.node, {"-q", "-t", "mov", "-i", "x"}, recorder);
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
    run_carve(source.node, {"-t", "mov", "-i", "x"}, recorder);
    EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{find_line("mov", "mov", offset, movie.size())});
}

} // namespace
