// The corpus: real files made by public tools, the images holding
// them, and the manifest saying where each file lies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct corpus_file {
    std::string image;   // "raw.img", "fat32.img", "ext4.img"
    std::string name;    // path in the file system, e.g. "Pictures/pic_480x360.jpg"
    std::string format;  // "jpg", "png", ...
    uint64_t offset = 0;
    uint64_t length = 0;
    std::string sha256;
    std::string state;   // "live", "deleted" or "raw"
};

std::string corpus_dir();
std::string corpus_image_path(const std::string& image);
bool corpus_available();

// Every file placed in `image`, in manifest order.
std::vector<corpus_file> corpus_manifest(const std::string& image);
// One file of raw.img by its name; fails the test when missing.
corpus_file corpus_entry(const std::string& name);
// The file's bytes, cut out of its image.
std::vector<uint8_t> corpus_bytes(const corpus_file& file);
std::vector<uint8_t> corpus_bytes(const std::string& name);

// Writes an image of the corpus's raw image at 0 and again at `second_at`,
// with zeros (free space) between, to `path`; returns `path`.
std::string write_raw_image_twice(const std::string& path, uint64_t second_at);

// The corpus is part of the repository: a test that cannot find it fails.
#define REQUIRE_CORPUS()                                                                   \
    do {                                                                                   \
        if (!corpus_available())                                                           \
            GTEST_FAIL() << "corpus not found at " << corpus_dir();                        \
    } while (0)
