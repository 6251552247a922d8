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
    whole,              // the original file
    four_more_sectors,  // compound file: four sectors past the highest sector read
    closing_tag,        // HTML: up to "</html>", without the line feed after it
    text_block,         // C source: the text run around the #include line
    not_found,
};

struct expectation {
    const char* name;
    const char* all_folder;       // folder in the "all" set, or none when not searched there
    const char* document_folder;  // folder with the Document list, or none
    const char* extension;
    length_rule rule;
};

// HTML that starts with <!DOCTYPE has no "<html" at a sector start; the jar
// and the ODT file are named zip because the walk stops at their first
// data-descriptor entry.
const expectation expectations[] = {
    {"Documents/memo.doc", "ole", "doc", "doc", length_rule::four_more_sectors},
    {"Documents/table.xls", "ole", "xls", "xls", length_rule::four_more_sectors},
    {"Documents/deck.ppt", "ole", "ppt", "ppt", length_rule::four_more_sectors},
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
    {"Web/page.html", "htm", "htm", "htm", length_rule::closing_tag},
    {"Web/edge_doctype_page.html", "htm", "htm", "htm", length_rule::not_found},
    {"Source/util.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Source/lut.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Source/crc.c", nullptr, "cpp", "cpp", length_rule::text_block},
    {"Programs/util64.exe", "exe", nullptr, "exe", length_rule::whole},
    {"Programs/crc64.dll", "exe", nullptr, "dll", length_rule::whole},
};

const std::set<std::string> all_folders = {"ole", "zip", "rar", "pdf", "htm", "exe"};
const std::set<std::string> document_folders = {"pdf", "doc", "htm", "xls", "ppt",
                                                "cpp", "sxw", "sxc", "sxi", "wpd"};

bool is_text_byte(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\n' || byte == '\t';
}

std::vector<uint8_t> image_bytes(const std::string& image)
{
    std::ifstream in(corpus_image_path(image), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The find for `file`: at its offset, or for a text block the one covering it.
const carved_file* find_for(const std::vector<carved_file>& finds, const std::string& folder,
                            const corpus_file& file, length_rule rule)
{
    for (const carved_file& find : finds) {
        if (find.folder != folder)
            continue;
        if (find.offset == file.offset)
            return &find;
        if (rule == length_rule::text_block && find.offset < file.offset &&
            find.offset + find.length >= file.offset + file.length)
            return &find;
    }
    return nullptr;
}

void check_find(const std::vector<uint8_t>& image, const corpus_file& file, const carved_file* find,
                const expectation& row)
{
    if (row.rule == length_rule::not_found) {
        EXPECT_EQ(find, nullptr);
        return;
    }
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->name, std::to_string(find->offset / 512) + "." + row.extension);
    std::vector<uint8_t> original = slice(image, file.offset, file.length);
    switch (row.rule) {
    case length_rule::whole:
        EXPECT_EQ(find->length, file.length);
        break;
    case length_rule::four_more_sectors:
        EXPECT_EQ(find->length, file.length + 2048);
        break;
    case length_rule::closing_tag:
        EXPECT_EQ(find->length, file.length - 1);
        original.pop_back();
        break;
    case length_rule::text_block: {
        // The block takes in the text bytes around the file and no others.
        std::vector<uint8_t> block = slice(image, find->offset, find->length);
        for (uint8_t byte : block)
            EXPECT_TRUE(is_text_byte(byte));
        if (find->offset > 0) {
            EXPECT_FALSE(is_text_byte(image[find->offset - 1]));
        }
        if (find->offset + find->length < image.size()) {
            EXPECT_FALSE(is_text_byte(image[find->offset + find->length]));
        }
        break;
    }
    case length_rule::not_found:
        break;
    }
    std::vector<uint8_t> carved = slice(image, file.offset, original.size());
    EXPECT_EQ(carved, original);
    EXPECT_LE(find->offset, file.offset);
    EXPECT_GE(find->offset + find->length, file.offset + original.size());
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
        {"the all set", {"-q"}, &all_folders, &expectation::all_folder},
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
            check_find(image, files[row.name], find_for(finds, folder, files[row.name], row.rule), row);
            expected += row.rule != length_rule::not_found;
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
