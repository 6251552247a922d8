// A phone's film (index first) and a camera's (index last) laid in pieces on
// a card of 4 KiB clusters, around other files' clusters and free ones
// holding other bytes: joined again by its own index where its chunks fit,
// the camera's index found in the free clusters after it, and left alone
// where its rest is not there.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "inspect/find_content.h"
#include "rebuild/movie_rebuild.h"

namespace {

const uint64_t cluster = 4096;

std::vector<uint8_t> fixture(const std::string& name)
{
    std::ifstream in(std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "fixture missing: " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One stretch of the card: a part of the film (clusters [from, to) of it; to
// 0 for its end), another file's clusters (claimed), free clusters of random
// bytes or zeros, or free clusters [from, to) of another film.
struct stretch {
    enum { film, other_file, free_random, free_zeros, other_film } kind;
    uint64_t from = 0;
    uint64_t to = 0;  // film: clusters of the film; others: clusters long
};

struct layout_case {
    const char* what;
    const char* file;
    std::vector<stretch> card;
    size_t pieces;  // 0: not rebuilt
    const char* other_film = nullptr;
};

TEST(MovieRebuild, AFilmCutInPiecesIsJoinedByItsIndex)
{
    const std::vector<layout_case> cases = {
        {"two pieces around another file", "phone_clip.mp4",
         {{stretch::film, 0, 16}, {stretch::other_file, 0, 12}, {stretch::film, 16, 0}}, 2},
        {"three pieces, free clusters of other bytes tried first", "phone_clip.mp4",
         {{stretch::film, 0, 10},
          {stretch::other_file, 0, 5},
          {stretch::free_random, 0, 3},
          {stretch::other_file, 0, 2},
          {stretch::film, 10, 30},
          {stretch::free_zeros, 0, 4},
          {stretch::other_file, 0, 7},
          {stretch::film, 30, 0}},
         3},
        {"its rest is not on the card", "phone_clip.mp4",
         {{stretch::film, 0, 16}, {stretch::other_file, 0, 12}, {stretch::free_random, 0, 60}}, 0},
        {"whole", "phone_clip.mp4", {{stretch::film, 0, 0}, {stretch::free_random, 0, 8}}, 0},
        {"index last: two pieces around another file", "h264_moov_last.mp4",
         {{stretch::film, 0, 2}, {stretch::other_file, 0, 3}, {stretch::film, 2, 0}}, 2},
        {"index last: three pieces, free clusters of other bytes between", "camera_clip.mp4",
         {{stretch::film, 0, 10},
          {stretch::other_file, 0, 5},
          {stretch::free_random, 0, 3},
          {stretch::other_file, 0, 2},
          {stretch::film, 10, 22},
          {stretch::free_zeros, 0, 4},
          {stretch::other_file, 0, 7},
          {stretch::film, 22, 0},
          {stretch::free_random, 0, 6}},
         3},
        {"index last: its rest is not on the card", "camera_clip.mp4",
         {{stretch::film, 0, 16}, {stretch::other_file, 0, 12}, {stretch::free_random, 0, 60}}, 0},
        {"index last: another film's index where its own should be", "camera_clip.mp4",
         {{stretch::film, 0, 16}, {stretch::other_file, 0, 12}, {stretch::free_random, 0, 12},
          {stretch::other_film, 2, 0}},
         0, "h264_moov_last.mp4"},
        {"index last, whole", "camera_clip.mp4", {{stretch::film, 0, 0}, {stretch::free_random, 0, 8}}, 0},
    };
    std::mt19937 random(27);
    for (const layout_case& c : cases) {
        const std::vector<uint8_t> film = fixture(c.file);
        ASSERT_FALSE(film.empty());
        std::vector<uint8_t> card(cluster, 0);  // a boot cluster: the film does not start at 0
        std::vector<extent> others;
        uint64_t film_start = 0;
        for (const stretch& part : c.card) {
            const uint64_t at = card.size();
            if (part.kind == stretch::film || part.kind == stretch::other_film) {
                const std::vector<uint8_t> laid = part.kind == stretch::film ? film : fixture(c.other_film);
                const uint64_t to = part.to == 0 ? (laid.size() + cluster - 1) / cluster : part.to;
                if (part.kind == stretch::film && part.from == 0)
                    film_start = at;
                const size_t begin = static_cast<size_t>(part.from * cluster);
                const size_t end = std::min(laid.size(), static_cast<size_t>(to * cluster));
                card.insert(card.end(), laid.begin() + static_cast<std::ptrdiff_t>(begin),
                            laid.begin() + static_cast<std::ptrdiff_t>(end));
                card.resize((card.size() + cluster - 1) / cluster * cluster, 0);
                continue;
            }
            card.resize(at + part.to * cluster, 0);
            if (part.kind != stretch::free_zeros)
                for (uint64_t i = at; i < card.size(); ++i)
                    card[i] = static_cast<uint8_t>(random());
            if (part.kind == stretch::other_file)
                others.push_back({at, part.to * cluster});
        }

        memory_content source(card);
        const cluster_grid grid{cluster, 0};
        claimed_clusters claimed(grid, card.size());
        for (const extent& other : others)
            claimed.claim(other);
        // As after a scan: a film whose first piece holds no index finds it
        // among the clusters the other files leave free.
        std::optional<movie_layout> layout = own_movie_layout(source, film_start);
        if (!layout)
            layout = movie_layout_apart(source, film_start, claimed);
        std::optional<std::vector<extent>> pieces;
        if (c.other_film) {
            EXPECT_FALSE(layout) << c.what << ": another film's index taken";
        }
        if (layout) {
            const uint64_t breaks = movie_break(source, film_start, *layout);
            claimed.claim({film_start, breaks != 0 ? breaks : layout->media_end});
            pieces = rebuild_movie(source, film_start, *layout, grid, claimed);
        }
        if (c.pieces == 0) {
            EXPECT_FALSE(pieces) << c.what;
            continue;
        }
        ASSERT_TRUE(pieces) << c.what;
        EXPECT_EQ(pieces->size(), c.pieces) << c.what;
        std::vector<uint8_t> joined;
        for (const extent& piece : *pieces)
            joined.insert(joined.end(), card.begin() + static_cast<std::ptrdiff_t>(piece.offset),
                          card.begin() + static_cast<std::ptrdiff_t>(piece.end()));
        EXPECT_TRUE(joined == film) << c.what << ": the join is not the film";
        // Its clusters are taken: no other file is given them.
        for (const extent& piece : *pieces) {
            const extent next_free = claimed.free_run(piece.offset, cluster);
            EXPECT_TRUE(next_free.length == 0 || next_free.offset >= piece.end()) << c.what;
        }
    }
}

} // namespace
