// Dates and cameras read from real files: the corpus's camera JPEGs,
// documents and movies, files written by exiftool and ffmpeg
// (fixtures/make_fixtures.sh), and hand-made structures for what those
// tools do not write. Hostile bytes must cost a bounded number of reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "inspect/details_formats.h"
#include "inspect/find_details.h"
#include "support/corpus.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_INSPECT_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs a test in a time zone of its choosing; times with a zone are given
// in local time.
class zone_setting {
public:
    explicit zone_setting(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~zone_setting()
    {
        if (had_)
            ::setenv("TZ", old_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// Counts what a reader of details asks for.
class counting_bytes : public find_content {
public:
    explicit counting_bytes(find_content& inner) : inner_(inner) {}
    uint64_t length() const override { return inner_.length(); }
    size_t read(uint64_t offset, uint8_t* into, size_t count) override
    {
        ++reads;
        asked += count;
        return inner_.read(offset, into, count);
    }
    uint64_t reads = 0;
    uint64_t asked = 0;

private:
    find_content& inner_;
};

struct details_case {
    std::string file;  // a corpus name ("DCIM/...") or a fixture's file name
    find_kind kind;
    std::string date;  // "" for none
    std::string camera;
};

std::string date_text(const find_details& details)
{
    return details.date ? details.date->text() : "";
}

find_details details_of(const std::vector<uint8_t>& bytes)
{
    memory_content memory(bytes);
    return read_find_details(memory);
}

std::string kind_name(find_kind kind)
{
    switch (kind) {
    case find_kind::photo: return "photo";
    case find_kind::video: return "video";
    case find_kind::pdf: return "pdf";
    case find_kind::compound: return "compound";
    case find_kind::other: return "other";
    }
    return "?";
}

void expect_details(const details_case& c, const std::vector<uint8_t>& bytes)
{
    find_details details = details_of(bytes);
    EXPECT_EQ(kind_name(details.kind), kind_name(c.kind)) << c.file;
    EXPECT_EQ(date_text(details), c.date) << c.file;
    EXPECT_EQ(details.camera, c.camera) << c.file;
}

TEST(FindDetails, CorpusFilesGiveTheDatesAndCamerasTheirToolsWrote)
{
    REQUIRE_CORPUS();
    zone_setting utc("UTC0");
    // The dates as exiftool reads them from the same files; ffmpeg wrote
    // the corpus movies without a creation time.
    const details_case cases[] = {
        {"DCIM/DSC_0007.JPG", find_kind::photo, "2020-01-22 10:48:53", "Nimbus N-20"},
        {"DCIM/DSC_0008.JPG", find_kind::photo, "2020-02-22 01:17:43", "Nimbus N-20"},
        {"Pictures/pic_480x360.jpg", find_kind::photo, "", ""},
        {"Pictures/edge_jpeg_no_app_320x240.jpg", find_kind::photo, "", ""},
        {"Pictures/pic_320x200.png", find_kind::photo, "", ""},
        {"Pictures/bitmap24_200x150.bmp", find_kind::photo, "", ""},
        {"Video/clip_faststart_160x120.mov", find_kind::video, "", ""},
        {"Video/edge_mov_mdat_first_160x120.mov", find_kind::video, "", ""},
        {"Documents/memo.doc", find_kind::compound, "2023-02-10 12:29:00", ""},
        {"Documents/table.xls", find_kind::compound, "2023-04-04 08:18:00", ""},
        {"Documents/deck.ppt", find_kind::compound, "2023-08-03 11:31:00", ""},
        {"Documents/memo.pdf", find_kind::pdf, "2024-03-01 12:00:00", ""},
        {"Documents/notes.pdf", find_kind::pdf, "2024-03-01 12:00:00", ""},
        {"Documents/page_linearized.pdf", find_kind::pdf, "2024-03-01 12:00:00", ""},
        {"Archives/bundle.zip", find_kind::other, "", ""},
    };
    for (const details_case& c : cases)
        expect_details(c, corpus_bytes(c.file));
}

TEST(FindDetails, ExifDatesFallBackInOrderAndCamerasDoNotRepeatTheMake)
{
    zone_setting utc("UTC0");
    const details_case cases[] = {
        // DateTimeOriginal wins over CreateDate and ModifyDate.
        {"exif_original.jpg", find_kind::photo, "2019-12-20 17:08:32", "Canon EOS 5D"},
        {"exif_create_only.jpg", find_kind::photo, "2018-06-30 23:59:59", "NIKON D750"},
        {"exif_modify_only.jpg", find_kind::photo, "2016-02-29 12:00:00", "Apple iPhone 12"},
        // A camera without a clock: the zero date is no date.
        {"exif_big_endian_no_date.jpg", find_kind::photo, "", "Nimbus N-20"},
        {"exif_in_png.png", find_kind::photo, "2021-07-04 09:15:00", "Sony ILCE-7M3"},
        {"movie_faststart.mp4", find_kind::video, "2019-12-20 16:08:32", ""},
        {"movie_moov_last.mov", find_kind::video, "2020-02-29 23:30:00", ""},
    };
    for (const details_case& c : cases)
        expect_details(c, fixture(c.file));
}

TEST(FindDetails, ZonedTimesAreShownInLocalTimeAndExifTimesAsWritten)
{
    // Central European time, without the zone database: UTC+1, summer +2.
    zone_setting cet("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(date_text(details_of(fixture("movie_faststart.mp4"))), "2019-12-20 17:08:32");
    EXPECT_EQ(date_text(details_of(fixture("exif_original.jpg"))), "2019-12-20 17:08:32");
    EXPECT_EQ(date_text(details_of(corpus_bytes("Documents/memo.doc"))), "2023-02-10 13:29:00");
    // The local moment of a wall time goes back to the same wall time.
    calendar_time summer{2020, 7, 1, 12, 0, 0};
    EXPECT_EQ(local_calendar(summer.local_moment()), summer);
    EXPECT_EQ(summer.local_moment(), std::time_t{1593597600});  // 10:00 UTC
}

TEST(FindDetails, PdfDatesInTheirWrittenForms)
{
    zone_setting utc("UTC0");
    const struct {
        std::string text;
        std::string date;
    } cases[] = {
        {"D:20191220170832", "2019-12-20 17:08:32"},
        {"D:20191220170832Z", "2019-12-20 17:08:32"},
        {"D:20191220170832+01'00'", "2019-12-20 16:08:32"},
        {"D:20191220170832-05'30", "2019-12-20 22:38:32"},
        {"D:20240301120000Z00'00'", "2024-03-01 12:00:00"},
        {"D:2019", "2019-01-01 00:00:00"},
        {"20191220", "2019-12-20 00:00:00"},
        {"D:20191320170832", ""},  // month 13
        {"D:20190230", ""},        // 30 February
        {"D:19", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto date = parse_pdf_date(c.text);
        EXPECT_EQ(date ? date->text() : "", c.date) << c.text;
    }
    // The same in a file: a literal string, a UTF-16 hex string, and an
    // XMP packet when the dictionary is compressed away.
    const struct {
        std::string pdf;
        std::string date;
    } files[] = {
        {"%PDF-1.4\n1 0 obj<</CreationDate (D:20191220170832Z)>>endobj\n%%EOF\n", "2019-12-20 17:08:32"},
        {"%PDF-1.4\n1 0 obj<</CreationDate <FEFF0044003A00320030003100390031003200320030>>>endobj\n%%EOF\n",
         "2019-12-20 00:00:00"},
        {"%PDF-1.7\n<x:xmpmeta><xmp:CreateDate>2021-05-06T07:08:09+02:00</xmp:CreateDate></x:xmpmeta>\n%%EOF\n",
         "2021-05-06 05:08:09"},
        {"%PDF-1.4\n1 0 obj<</CreationDate (garbage)>>endobj\n%%EOF\n", ""},
    };
    for (const auto& f : files) {
        std::vector<uint8_t> bytes(f.pdf.begin(), f.pdf.end());
        EXPECT_EQ(date_text(details_of(bytes)), f.date) << f.pdf;
    }
}

// A movie of an ftyp box and a moov box holding the given mvhd content.
std::vector<uint8_t> movie_with_header(const std::vector<uint8_t>& mvhd_content)
{
    auto be32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(v >> shift));
    };
    std::vector<uint8_t> movie;
    be32(movie, 16);
    for (char c : std::string("ftypisom\0\0\0\0", 12))
        movie.push_back(static_cast<uint8_t>(c));
    be32(movie, static_cast<uint32_t>(16 + mvhd_content.size()));
    for (char c : std::string("moov"))
        movie.push_back(static_cast<uint8_t>(c));
    be32(movie, static_cast<uint32_t>(8 + mvhd_content.size()));
    for (char c : std::string("mvhd"))
        movie.push_back(static_cast<uint8_t>(c));
    movie.insert(movie.end(), mvhd_content.begin(), mvhd_content.end());
    return movie;
}

TEST(FindDetails, MovieHeaderVersionsAndTheirCreationTimes)
{
    zone_setting utc("UTC0");
    // 2019-12-20 16:08:32 UTC is 3659703712 seconds after 1904.
    const uint64_t created = 1576858112ULL + 2082844800ULL;
    std::vector<uint8_t> version1 = {1, 0, 0, 0};
    for (int shift = 56; shift >= 0; shift -= 8)
        version1.push_back(static_cast<uint8_t>(created >> shift));
    version1.resize(version1.size() + 100, 0);
    EXPECT_EQ(date_text(details_of(movie_with_header(version1))), "2019-12-20 16:08:32");

    std::vector<uint8_t> version0 = {0, 0, 0, 0};
    for (int shift = 24; shift >= 0; shift -= 8)
        version0.push_back(static_cast<uint8_t>(created >> shift));
    version0.resize(version0.size() + 88, 0);
    EXPECT_EQ(date_text(details_of(movie_with_header(version0))), "2019-12-20 16:08:32");

    std::vector<uint8_t> unset(100, 0);  // creation_time 0: none was set
    EXPECT_EQ(date_text(details_of(movie_with_header(unset))), "");
    std::vector<uint8_t> unknown_version = version0;
    unknown_version[0] = 7;
    EXPECT_EQ(date_text(details_of(movie_with_header(unknown_version))), "");
    // An mvhd that claims to be longer than its moov is not read.
    std::vector<uint8_t> overlong = movie_with_header(version0);
    overlong[27] = 0xF0;
    EXPECT_EQ(date_text(details_of(overlong)), "");
}

TEST(FindDetails, CameraTexts)
{
    const struct {
        std::string make, model, camera;
    } cases[] = {
        {"Canon", "Canon EOS 5D", "Canon EOS 5D"},
        {"NIKON CORPORATION", "NIKON D750", "NIKON D750"},
        {"OLYMPUS IMAGING CORP.  ", "E-M5", "OLYMPUS IMAGING CORP. E-M5"},
        {"Apple", "iPhone 12", "Apple iPhone 12"},
        {"samsung", "SAMSUNG SM-G991B", "SAMSUNG SM-G991B"},
        {std::string("Nimbus\0\0\0", 9), "N-20 ", "Nimbus N-20"},
        {"", "N-20", "N-20"},
        {"Nimbus", "", "Nimbus"},
        {"  ", std::string("\0", 1), ""},
        {"Tab\tMaker", "Line\nModel", "Tab Maker Line Model"},
        {"Caf\xE9", "X", "Caf\xC3\xA9 X"},   // Latin-1, made UTF-8
        {"Caf\xC3\xA9", "X", "Caf\xC3\xA9 X"},  // UTF-8 stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(camera_text(c.make, c.model), c.camera) << c.make << "|" << c.model;
}

// Bytes that send a reader in circles or far away: every read must stay
// inside the budget, however long the find.
TEST(FindDetails, HostileBytesCostABoundedRead)
{
    std::vector<std::vector<uint8_t>> hostile;
    // A compound file whose every FAT entry points at sector 0 (a loop)
    // and whose directory lies in that loop.
    std::vector<uint8_t> compound = corpus_bytes("Documents/deck.ppt");
    for (size_t at = 512; at + 4 <= compound.size(); at += 4) {
        if (compound[at] == 0xFE && compound[at + 1] == 0xFF && compound[at + 2] == 0xFF && compound[at + 3] == 0xFF)
            std::memset(&compound[at], 0, 4);
    }
    hostile.push_back(compound);
    // Eight megabytes of 8-byte 'free' boxes before anything else.
    std::vector<uint8_t> boxes;
    for (int i = 0; i < 1 << 20; ++i) {
        for (char c : std::string("\0\0\0\x08" "free", 8))
            boxes.push_back(static_cast<uint8_t>(c));
    }
    hostile.push_back(boxes);
    // A JPEG of nothing but empty segments.
    std::vector<uint8_t> segments = {0xFF, 0xD8};
    for (int i = 0; i < 1 << 20; ++i)
        segments.insert(segments.end(), {0xFF, 0xE2, 0x00, 0x02});
    hostile.push_back(segments);
    // A TIFF whose IFD0 points at itself as its Exif IFD, with a huge count.
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
    tiff.resize(4 << 20, 0x69);
    hostile.push_back(tiff);
    // A PDF of 20 MB with the key and no date, again and again.
    std::string pdf = "%PDF-1.4\n";
    while (pdf.size() < (20u << 20))
        pdf += "/CreationDate (D:9";
    hostile.emplace_back(pdf.begin(), pdf.end());
    // The corpus's files with random bytes changed, many times over.
    std::mt19937 random(1);
    for (const char* name : {"DCIM/DSC_0007.JPG", "Documents/memo.doc", "Video/clip_faststart_160x120.mov",
                             "Video/edge_mov_mdat_first_160x120.mov", "Documents/memo.pdf"}) {
        std::vector<uint8_t> original = corpus_bytes(name);
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> bytes = original;
            for (int k = 0; k < 16; ++k)
                bytes[random() % std::min<size_t>(bytes.size(), 4096)] = static_cast<uint8_t>(random());
            for (int k = 0; k < 16; ++k)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            hostile.push_back(bytes);
        }
    }
    for (size_t i = 0; i < hostile.size(); ++i) {
        memory_content memory(hostile[i]);
        counting_bytes counting(memory);
        read_find_details(counting);
        EXPECT_LE(counting.asked, details_read_limit) << "case " << i;
        EXPECT_LE(counting.reads, 4096u) << "case " << i;
    }
}

TEST(FindDetails, CutShortFindsGiveWhatTheirBytesStillHold)
{
    zone_setting utc("UTC0");
    // The Exif segment comes first in a camera JPEG: the rest may be gone.
    std::vector<uint8_t> photo = corpus_bytes("DCIM/DSC_0007.JPG");
    photo.resize(photo.size() / 10);
    EXPECT_EQ(date_text(details_of(photo)), "2020-01-22 10:48:53");
    // A movie whose moov came after the media data that was cut off.
    std::vector<uint8_t> movie = fixture("movie_moov_last.mov");
    movie.resize(movie.size() / 2);
    EXPECT_EQ(date_text(details_of(movie)), "");
    // Every cut of a compound file either finds the date or none; never
    // another date.
    std::vector<uint8_t> document = corpus_bytes("Documents/table.xls");
    for (size_t length = 0; length < document.size(); length += 512) {
        std::vector<uint8_t> cut(document.begin(), document.begin() + static_cast<long>(length));
        std::string date = date_text(details_of(cut));
        EXPECT_TRUE(date.empty() || date == "2023-04-04 08:18:00") << length << ": " << date;
    }
}

} // namespace
