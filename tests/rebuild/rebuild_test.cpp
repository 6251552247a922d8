// Photos cut in pieces on a camera card (shot on after deletions, then
// formatted), found by the real scan and joined again from the clusters no
// other find claims: each comes back byte-exact, whole photos are left alone,
// and nothing is built from bytes that are not a photo's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "inspect/find_content.h"
#include "rebuild/jpeg_rebuild.h"
#include "rebuild/rebuild_finds.h"
#include "support/camera_card.h"
#include "support/report_tsv.h"
#include "support/scan_harness.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

std::vector<uint8_t> read_head(const std::string& path, size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::string sha256_of(const std::vector<uint8_t>& source, const std::vector<extent>& pieces)
{
    std::vector<uint8_t> joined;
    for (const extent& piece : pieces)
        joined.insert(joined.end(), source.begin() + static_cast<std::ptrdiff_t>(piece.offset),
                      source.begin() + static_cast<std::ptrdiff_t>(piece.end()));
    return sha256_hex(joined.data(), joined.size());
}

struct rebuild_run {
    std::map<std::string, size_t> rebuilt;  // sha256 -> pieces
    size_t finds = 0;
    size_t cut_finds = 0;
};

// Scans `bytes` for JPEGs and rebuilds every find that does not reach its end marker.
rebuild_run scan_and_rebuild(const std::vector<uint8_t>& bytes, cluster_grid* grid_used = nullptr)
{
    memory_source source(bytes);
    scan_recorder recorder;
    run_scan(source.node, {"-t", "jpg"}, recorder);
    std::vector<extent> finds;
    for (const found_file* found : recorder.finds())
        finds.push_back({found->offset, found->length});
    memory_content whole(bytes);
    cluster_grid grid = grid_from_file_system(whole);
    if (grid.size == 0)
        grid = grid_from_finds(finds);
    if (grid_used)
        *grid_used = grid;
    claimed_clusters claimed(grid, bytes.size());
    for (const extent& find : finds)
        claimed.claim(find);
    rebuild_run run;
    run.finds = finds.size();
    for (const extent& find : finds) {
        memory_content alone(bytes.data() + find.offset, find.length);
        if (walk_jpeg(alone).how == jpeg_walk_end::end_marker)
            continue;
        ++run.cut_finds;
        if (auto pieces = rebuild_jpeg(whole, find, grid, claimed))
            run.rebuilt[sha256_of(bytes, *pieces)] = pieces->size();
    }
    return run;
}

TEST(Rebuild, PhotosCutInPiecesOnAFormattedCameraCardComeBackWhole)
{
    temp_folder folder;
    const std::string card = folder / "card.img";
    const std::string truth_file = folder / "truth.tsv";
    const std::string not_made = make_camera_card(card, truth_file);
    if (!not_made.empty())
        GTEST_SKIP() << not_made;
    const std::vector<card_photo> truth = read_card_truth(truth_file);
    // The photos lie in the card's first few MiB; the rest is never written.
    const std::vector<uint8_t> bytes = read_head(card, 8u << 20);

    cluster_grid grid;
    const rebuild_run run = scan_and_rebuild(bytes, &grid);
    EXPECT_EQ(grid.size, 4096u) << "the card's clusters, from its boot sector";

    size_t fragmented = 0;
    for (const card_photo& photo : truth) {
        if (photo.piece_count() == 1) {
            EXPECT_EQ(run.rebuilt.count(photo.sha256), 0u) << photo.name << " is whole: nothing to rebuild";
            continue;
        }
        ++fragmented;
        auto rebuilt = run.rebuilt.find(photo.sha256);
        ASSERT_NE(rebuilt, run.rebuilt.end()) << photo.name << " in " << photo.piece_count() << " pieces not rebuilt";
        EXPECT_EQ(rebuilt->second, photo.piece_count()) << photo.name;
    }
    EXPECT_GE(fragmented, 3u) << "the card should hold photos cut in pieces";
    EXPECT_EQ(run.rebuilt.size(), fragmented) << "every rebuilt file is one of the card's photos";
}

// A scan saved with its photos rebuilt, and one photo left as found: the
// rebuilt ones hold their pieces, not the stretch from their start, so the
// one left is joined again from the same clusters as before.
TEST(Rebuild, PhotosRebuiltBeforeHoldOnlyTheirPieces)
{
    temp_folder folder;
    const std::string card = folder / "card.img";
    const std::string not_made = make_camera_card(card, folder / "truth.tsv");
    if (!not_made.empty())
        GTEST_SKIP() << not_made;
    memory_source source(read_head(card, 8u << 20));
    scan_recorder recorder;
    run_scan(source.node, {"-q", "-t", "jpg"}, recorder);
    const rebuild_summary first = rebuild_cut_finds(source.node, nullptr);
    ASSERT_GE(first.rebuilt, 3u) << first.cut_photos << " cut, clusters " << first.cluster_size;

    std::vector<found_file*> rebuilt;
    for (found_file* found : recorder.finds())
        if (found->pieces)
            rebuilt.push_back(found);
    for (found_file* left : rebuilt) {
        const std::vector<found_piece> pieces = *left->pieces;
        left->pieces.reset();
        left->length = pieces.front().length;
        left->cut = true;
        const rebuild_summary again = rebuild_cut_finds(source.node, nullptr);
        EXPECT_EQ(again.cut_photos, 1u);
        ASSERT_TRUE(left->pieces) << left->name << " not rebuilt beside the others";
        EXPECT_TRUE(*left->pieces == pieces) << left->name << " rebuilt from other clusters";
    }
}

// The same scan over random bytes with photo headers sown in: a stretch
// where a header starts every cluster gives finds cut by the next one, and
// beyond it headers far apart leave runs of free clusters between their
// finds. No join of random clusters decodes as a picture.
TEST(Rebuild, NoFileIsBuiltFromRandomBytes)
{
    std::vector<uint8_t> bytes(4u << 20);
    std::mt19937 random(20261216);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    // A real photo's start: its Exif (with a thumbnail), tables and scan
    // header, then some of its data.
    const std::string head_file = std::string(NORVANE_SOURCE_DIR) + "/tests/fixtures/modern/photo.jpg";
    std::vector<uint8_t> head = read_head(head_file, 1600);
    ASSERT_EQ(head.size(), 1600u) << "fixture missing: " << head_file;
    auto sow = [&](size_t from, size_t to, size_t every) {
        for (size_t at = from; at + head.size() < to; at += every)
            std::copy(head.begin(), head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    };
    sow(0, 512u << 10, 4096);
    sow(512u << 10, bytes.size(), 256u << 10);
    const rebuild_run run = scan_and_rebuild(bytes);
    EXPECT_GT(run.cut_finds, 10u) << run.finds << " finds";
    EXPECT_TRUE(run.rebuilt.empty()) << run.rebuilt.size() << " files built from random bytes";
}

} // namespace
