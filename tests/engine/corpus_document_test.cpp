// The corpus images scanned as the bridge scans them: every document,
// archive and program the rules accept is found, named and sized as the
// rules say, and nothing else turns up in those type folders.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "support/corpus.h"
#include "support/carve_image.h"

namespace {

enum class length_rule {
    whole,       // the original file
    text_block,  // C source: from the #include line's block to the end of the text run
};

struct expectation {
    const char* name;
    const char* family_folder;    // folder with the family list, or none when not searched there
    const char* document_folder;  // folder with the Document list, or none
    const char* extension;
    length_rule rule;
};

// The jar and the ODT file are named zip because the walk stops at their
// first data-descriptor entry.
const expectation expectations[] = {
    {"Documents/memo.doc", "ole", "doc", "doc", length_rule::whole},
    {"Documents/table.xls", "ole", "xls", "xls", length_rule::whole},
    {"Documents/deck.ppt", "ole", "ppt", "ppt", length_rule::whole},
    {"Documents/memo.odt", "zip", nullptr, "zip", length_rule::whole},
    {"Documents/oo1_writer.sxw", "zip", "sxw", "sxw", length_rule::whole},
    {"Documents/oo1_calc.sxc", "zip", "sxc", "sxc", length_rule::whole},
    {"Documents/oo1_impress.sxi", "zip", "sxi", "sxi", length_rule::whole},
    {"Documents/memo.pdf", "pdf", "pdf", "pdf", length_rule::whole},
    {"Documents/notes.pdf", "pdf", "pdf", "pdf", length_rule::whole},
    {"Documents/page_linearized.pdf", "pdf", "pdf", "pdf", length_rule::whole},
    {"Archives/bundle.zip", "zip", nullptr, "zip", length_rule::whole},
    {"Archives/stream.zip", "zip", nullptr, "zip", length_rule::whole},
    {"Archives/tool.jar", "zip", nullptr, "zip", length_rule::whole},
    {"Archives/files.rar", "rar", nullptr, "rar", length_rule::whole},
    {"Web/page.html", "htm", "htm", "htm", length_rule::whole},
    {"Web/edge_doctype_page.html", "htm", "htm", "htm", length_rule::whole},
    {"Source/util.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Source/lut.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Source/crc.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Programs/util64.exe", "exe", nullptr, "exe", length_rule::whole},
    {"Programs/crc64.dll", "exe", nullptr, "dll", length_rule::whole},
};

// Formats without the rows that report one kind of a family each: every
// compound file and archive goes to its family's folder.
const char* family_list = "jpg,gif,bmp,wmv,mov,rif,htm,ole,zip,rar,exe,png,mpg,pdf";
const std::set<std::string> family_folders = {"ole", "zip", "rar", "pdf", "htm", "exe"};
const std::set<std::string> document_folders = {"pdf", "doc", "htm", "xls", "ppt",
                                                "cpp", "sxw", "sxc", "sxi", "wpd"};

bool is_text_byte(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\n' || byte == '\r' || byte == '\t';
}

std::vector<uint8_t> image_bytes(const std::string& image)
{
    std::ifstream in(corpus_image_path(image), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In quick mode every find starts where its file does; a text block ends
// where the text run does, which in raw.img may be a few random printable
// bytes past the file.
void check_find(const std::vector<uint8_t>& image, const corpus_file& file, const carved_file* find,
                const expectation& row)
{
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->name, std::to_string(find->offset / 512) + "." + row.extension);
    const std::vector<uint8_t> original = slice(image, file.offset, file.length);
    if (row.rule == length_rule::whole) {
        EXPECT_EQ(slice(image, find->offset, find->length), original);
        return;
    }
    ASSERT_GE(find->length, file.length);
    EXPECT_EQ(slice(image, find->offset, file.length), original);
    for (uint8_t byte : slice(image, find->offset + file.length, find->length - file.length))
        EXPECT_TRUE(is_text_byte(byte));
    if (find->offset + find->length < image.size()) {
        EXPECT_FALSE(is_text_byte(image[find->offset + find->length]));
    }
}

void check_image(const std::string& name)
{
    SCOPED_TRACE(name);
    const std::vector<uint8_t> image = image_bytes(name);
    ASSERT_FALSE(image.empty());
    std::map<std::string, corpus_file> files;
    for (const corpus_file& file : corpus_manifest(name))
        files[file.name] = file;

    struct scan {
        const char* what;
        std::vector<std::string> words;
        const std::set<std::string>* folders;
        const char* expectation::*folder;
    };
    const scan scans[] = {
        {"the family list", {"-q", "-t", family_list}, &family_folders, &expectation::family_folder},
        {"the Document list", {"-q", "-t", "pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd"}, &document_folders,
         &expectation::document_folder},
    };
    for (const scan& s : scans) {
        SCOPED_TRACE(s.what);
        std::vector<carved_file> finds = scan_image(image, s.words);
        size_t expected = 0;
        for (const expectation& row : expectations) {
            const char* folder = row.*s.folder;
            if (!folder)
                continue;
            SCOPED_TRACE(row.name);
            ASSERT_EQ(files.count(row.name), 1u);
            check_find(image, files[row.name], carved_at(finds, folder, files[row.name].offset), row);
            ++expected;
        }
        size_t in_these_folders = 0;
        for (const carved_file& find : finds)
            in_these_folders += s.folders->count(find.folder);
        EXPECT_EQ(in_these_folders, expected);
    }
}

} // namespace

TEST(CorpusDocuments, RawImage)
{
    REQUIRE_CORPUS();
    check_image("raw.img");
}

TEST(CorpusDocuments, Fat32Image)
{
    REQUIRE_CORPUS();
    check_image("fat32.img");
}

TEST(CorpusDocuments, Ext4Image)
{
    REQUIRE_CORPUS();
    check_image("ext4.img");
}
