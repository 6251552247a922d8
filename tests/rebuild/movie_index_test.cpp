// A film's own index against its bytes: a phone clip whole, with a stretch
// of another file's bytes or of zeros where its media data was (a file cut
// in pieces, read on contiguously), and cut short.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "inspect/find_content.h"
#include "rebuild/movie_index.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "fixture missing: " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct movie_case {
    const char* what;
    const char* file;
    // Bytes [from, from + count) of the file replaced, as shares of its length.
    double from = 0;
    size_t count = 0;
    enum { none, random_bytes, zeros, cut } change = none;
    decode_state expected = decode_state::intact;
};

TEST(MovieIndex, ChunksAreCheckedWhereTheIndexPutsThem)
{
    const std::vector<movie_case> cases = {
        {"whole, index first", "phone_clip.mp4"},
        {"whole, index last, sound and picture", "h264_moov_last.mp4"},
        {"whole, HEVC", "hevc.mp4"},
        {"whole, QuickTime", "clip.mov"},
        {"another file's data in the middle", "phone_clip.mp4", 0.4, 16384, movie_case::random_bytes,
         decode_state::damaged},
        {"zeros in the middle", "phone_clip.mp4", 0.6, 16384, movie_case::zeros, decode_state::damaged},
        {"cut short", "phone_clip.mp4", 0.7, 0, movie_case::cut, decode_state::damaged},
        {"a moof-fragmented MP4: no chunk index", "fragmented.mp4", 0, 0, movie_case::none, decode_state::unchecked},
        // As the scan finds one cut in pieces: to where its media data ends,
        // or to where another file starts inside it.
        {"index last, cut off after its media data", "h264_moov_last.mp4", 14794.5 / 16755, 0, movie_case::cut,
         decode_state::damaged},
        {"index last, cut off inside its media data", "h264_moov_last.mp4", 0.3, 0, movie_case::cut,
         decode_state::damaged},
    };
    std::mt19937 random(27);
    for (const movie_case& c : cases) {
        std::vector<uint8_t> bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.what;
        const size_t from = static_cast<size_t>(c.from * static_cast<double>(bytes.size()));
        if (c.change == movie_case::cut)
            bytes.resize(from);
        for (size_t i = from; c.change != movie_case::cut && i < from + c.count && i < bytes.size(); ++i)
            bytes[i] = c.change == movie_case::zeros ? 0 : static_cast<uint8_t>(random());
        memory_content content(bytes);
        const decode_result result = check_movie_index(content);
        EXPECT_EQ(result.state, c.expected) << c.what << ": " << result.reason;
        if (c.expected == decode_state::damaged) {
            // The first chunk found wrong lies in or after the change, at most one chunk before it.
            EXPECT_GE(result.damaged_from + 8192, from) << c.what;
            EXPECT_LE(result.damaged_from, from + c.count) << c.what;
            EXPECT_TRUE(result.reason.find("the film's data breaks at") != std::string::npos ||
                        result.reason == "its index was not found where its media data ends")
                << result.reason;
        }
    }
}

} // namespace
