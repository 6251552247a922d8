// Scanning the corpus images as the program does (quick mode) with the "all"
// set, the Photo list and the Media list: every picture and media file is
// found where the manifest puts it, byte-exact.
#include "media_fixtures.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace {

bytes read_image(const std::string& image)
{
    std::ifstream in(corpus_image_path(image), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct type_set {
    const char* what;
    std::vector<std::string> words;
    // corpus format -> folders that report it, and the extension
    std::map<std::string, std::pair<std::vector<std::string>, std::string>> folders;
};

const std::vector<type_set> sets = {
    {"every category", {"-q"},
     {{"jpg", {{"jpg"}, "jpg"}}, {"gif", {{"gif"}, "gif"}}, {"png", {{"png"}, "png"}}, {"bmp", {{"bmp"}, "bmp"}},
      {"wav", {{"wav"}, "wav"}}, {"avi", {{"avi"}, "avi"}}, {"wmv", {{"wmv"}, "wmv"}}, {"mov", {{"mov"}, "mov"}},
      {"mpg", {{"mpg"}, "mpg"}}}},
    {"Photo", {"-q", "-t", "jpg,png,gif,bmp"},
     {{"jpg", {{"jpg"}, "jpg"}}, {"gif", {{"gif"}, "gif"}}, {"png", {{"png"}, "png"}}, {"bmp", {{"bmp"}, "bmp"}}}},
    // With the rows of their kinds selected, the rif row leaves every AVI and
    // WAVE file to them: each file is reported once.
    {"the media rows and rif", {"-q", "-t", "mpg,avi,wmv,mov,wav,vjpeg,rif"},
     {{"wav", {{"wav"}, "wav"}}, {"avi", {{"avi"}, "avi"}}, {"wmv", {{"wmv"}, "wmv"}},
      {"mov", {{"mov"}, "mov"}}, {"mpg", {{"mpg"}, "mpg"}}}},
    {"rif alone", {"-q", "-t", "rif"}, {{"wav", {{"rif"}, "wav"}}, {"avi", {{"rif"}, "avi"}}}},
};

const std::set<std::string> media_folders = {"jpg", "gif", "png", "bmp", "wav", "avi", "rif", "wmv", "mov", "mpg"};

TEST(CorpusMedia, EveryAcceptedPictureAndMediaFileIsFoundByteExact)
{
    REQUIRE_CORPUS();
    for (const char* name : {"raw.img", "fat32.img", "ext4.img"}) {
        bytes image = read_image(name);
        ASSERT_FALSE(image.empty()) << name;
        memory_source source(image);
        for (const type_set& set : sets) {
            SCOPED_TRACE(std::string(name) + " " + set.what);
            scan_recorder recorder;
            run_scan(source.node, set.words, recorder);

            size_t expected = 0;
            const std::vector<corpus_file> files = corpus_manifest(name);
            for (const corpus_file& file : files) {
                auto kind = set.folders.find(file.format);
                if (kind == set.folders.end())
                    continue;
                SCOPED_TRACE(file.name);
                for (const std::string& folder : kind->second.first) {
                    const found_file* found = find_at(recorder, folder, file.offset);
                    ++expected;
                    expect_exact(image, found, file);
                    if (found) {
                        EXPECT_EQ(found->name, std::to_string(file.offset / 512) + "." + kind->second.second);
                    }
                }
            }
            // No find of these types anywhere else (inside other files, in free space).
            size_t finds = 0;
            for (const found_file* file : recorder.finds())
                finds += media_folders.count(file->parent->name);
            EXPECT_EQ(finds, expected) << testing::PrintToString(describe_finds(recorder));
            free_children(source.node);
        }
    }
}

} // namespace
