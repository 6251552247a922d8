// "All" on the category page: every corpus image scanned as the program
// scans it, each file found once, in its own type's folder, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "bridge/bridge.h"
#include "support/corpus.h"
#include "support/scan_harness.h"
#include "support/sha256.h"

namespace {

// The type folder of each corpus format in a scan with "All".
const std::map<std::string, std::string> folder_of = {
    {"jpg", "jpg"}, {"png", "png"}, {"gif", "gif"}, {"bmp", "bmp"}, {"wav", "wav"}, {"avi", "avi"},
    {"wmv", "wmv"}, {"mov", "mov"}, {"mpg", "mpg"}, {"doc", "doc"}, {"xls", "xls"}, {"ppt", "ppt"},
    {"odt", "zip"}, {"sxw", "sxw"}, {"sxc", "sxc"}, {"sxi", "sxi"}, {"pdf", "pdf"}, {"zip", "zip"},
    {"jar", "zip"}, {"rar", "rar"}, {"html", "htm"}, {"c", "cpp"},  {"exe", "exe"}, {"dll", "exe"},
};

bool is_text_byte(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\n' || byte == '\r' || byte == '\t';
}

std::vector<uint8_t> image_bytes(const std::string& image)
{
    std::ifstream in(corpus_image_path(image), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(AllCategories, EveryCorpusFileOnceAndByteExact)
{
    REQUIRE_CORPUS();
    for (const char* name : {"raw.img", "fat32.img", "ext4.img"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> image = image_bytes(name);
        memory_source source(image);
        scan_recorder recorder;
        scan_partition(source.node, 0, scan_recorder::callback, &recorder);

        std::multimap<uint64_t, const found_file*> at;
        for (const found_file* find : recorder.finds())
            at.emplace(find->offset, find);
        const std::vector<corpus_file> files = corpus_manifest(name);
        for (const corpus_file& file : files) {
            SCOPED_TRACE(file.name);
            ASSERT_EQ(at.count(file.offset), 1u) << "found once";
            const found_file* find = at.find(file.offset)->second;
            EXPECT_EQ(find->parent->name, folder_of.at(file.format));
            EXPECT_FALSE(find->cut) << "no corpus file is split";
            uint64_t length = file.length;
            // A C file ends where its text does: in raw.img random bytes
            // after it may be printable and join it.
            if (file.format == "c")
                while (file.offset + length < image.size() && is_text_byte(image[file.offset + length]))
                    ++length;
            EXPECT_EQ(find->length, length);
            if (find->length == file.length) {
                EXPECT_EQ(sha256_hex(image.data() + find->offset, find->length), file.sha256);
            }
        }
        // Nothing else: no part of a file, no random bytes taken for a file.
        EXPECT_EQ(recorder.finds().size(), files.size()) << testing::PrintToString(describe_finds(recorder));
        free_children(source.node);
    }
}
