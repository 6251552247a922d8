// Random bytes after a signature are no file: the types whose rules now
// check a file's structure instead of capping it find nothing in random
// bytes that hold their signatures at block boundaries. (A GIF signature is
// left out: bytes its block walk cannot read still end at their first
// 00 3B, as they always did.)
#include "media_fixtures.h"

TEST(FalseFinds, SignaturesFollowedByRandomBytesAreNoFiles)
{
    const std::vector<bytes> signatures = {
        {0xFF, 0xD8, 0xFF, 0xDB},                          // JPEG without APP segment
        {0xFF, 0xD8, 0xFF, 0xFE},                          // JPEG opening with a comment
        {0xFF, 0xD8, 0xFF, 0xC4},                          // JPEG opening with a Huffman table
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
        {'B', 'M'},
        {0, 0, 1, 0xBA, 0x21},                             // MPEG-1 pack
        {0, 0, 1, 0xBA, 0x44},                             // MPEG-2 pack
        {0, 0, 1, 0xB3},                                   // video sequence header
        {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00},      // RAR 5
        {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    std::vector<bytes> texts;
    for (const char* text : {"<!DOCTYPE html", "\xEF\xBB\xBF<html", "\r\n\r\n<html", "#include <"})
        texts.emplace_back(text, text + std::string_view(text).size());

    bytes image = random_bytes(8 * 1048576, 29);
    size_t at = 4096;
    for (int round = 0; round < 40; ++round) {
        for (const bytes& signature : signatures) {
            place(image, at, signature);
            at += 8192;
        }
        // A text signature, then random bytes made printable: the rules
        // must still not take them for a page or a C file.
        for (const bytes& text : texts) {
            place(image, at, text);
            for (size_t i = text.size(); i < 64; ++i)
                image[at + i] = static_cast<uint8_t>(0x20 + image[at + i] % 0x5F);
            at += 8192;
        }
    }
    ASSERT_LE(at, image.size());

    const std::string all = "jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,pdf,doc,htm,xls,ppt,cpp,sxw,sxc,sxi,wpd,"
                            "ole,zip,rar,exe";
    memory_source source(image);
    for (bool quick : {true, false}) {
        SCOPED_TRACE(quick ? "quick mode" : "full mode");
        scan_recorder recorder;
        std::vector<std::string> words{"-t", all};
        if (quick)
            words.insert(words.begin(), "-q");
        run_scan(source.node, words, recorder);
        EXPECT_EQ(describe_finds(recorder), std::vector<std::string>{});
        free_children(source.node);
    }
}
