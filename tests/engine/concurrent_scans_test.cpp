// Scans keep their state to themselves: two scans of different sources run
// at once in one process, each on its own thread, and each finds exactly
// what it finds alone.
#include <gtest/gtest.h>

#include <thread>

#include "support/corpus.h"
#include "support/scan_harness.h"

namespace {

struct image_scan {
    std::string image;
    scan_options options;
};

// The finds of one scan of a corpus image, as "folder/name offset length cut" lines.
std::vector<std::string> scan_image_file(const image_scan& job)
{
    device_node root;
    device_node* source = device_node_new(&root, job.image);
    source->scan_handle = handle_open(corpus_image_path(job.image));
    EXPECT_NE(source->scan_handle, no_handle) << job.image;
    handle_size(source->scan_handle, &source->size);
    scan_recorder recorder;
    run_scan(source, job.options, recorder);
    EXPECT_EQ(recorder.result.status, scan_status::finished) << job.image;
    std::vector<std::string> lines = describe_finds(recorder);
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] += recorder.finds()[i]->cut ? " cut" : "";
    handle_close(source->scan_handle);
    free_children(&root);
    return lines;
}

} // namespace

TEST(ConcurrentScans, TwoSourcesAtOnceFindWhatEachFindsAlone)
{
    REQUIRE_CORPUS();
    // Quick mode over every category, where finds are held and looked
    // inside; full mode over a few formats; small chunks, so that the scans
    // take turns many times.
    const image_scan jobs[] = {
        {"fat32.img", options_of({"-q", "-k", "1"})},
        {"raw.img", options_of({"-k", "1", "-t", "jpg,pdf,zip,ole,mpg"})},
        {"ext4.img", options_of({"-q", "-k", "2", "-t", "all,rif"})},
    };
    std::vector<std::string> alone[3];
    for (int i = 0; i < 3; ++i) {
        alone[i] = scan_image_file(jobs[i]);
        ASSERT_FALSE(alone[i].empty()) << jobs[i].image;
    }
    for (int first = 0; first < 3; ++first) {
        const int second = (first + 1) % 3;
        SCOPED_TRACE(jobs[first].image + " with " + jobs[second].image);
        std::vector<std::string> together[2];
        std::thread other([&] { together[1] = scan_image_file(jobs[second]); });
        together[0] = scan_image_file(jobs[first]);
        other.join();
        EXPECT_EQ(together[0], alone[first]);
        EXPECT_EQ(together[1], alone[second]);
    }
}
