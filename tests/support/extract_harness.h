// Calling one extractor directly on bytes in memory, and scanning a laid-out
// image for its finds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cdr/device_node.h"
#include "engine/extract.h"
#include "support/corpus.h"

// One find, copied out of the engine's records.
struct carved_file {
    std::string folder;  // the type folder's name
    std::string name;    // "%llu.%s"
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A real file laid into a test image at an offset.
struct laid_file {
    std::string name;  // the corpus name, e.g. "Documents/memo.pdf"
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;  // filled by lay_out
};

// An image of `size` seeded random bytes holding every file at its offset
// (the image grows where a file reaches past `size`).
std::vector<uint8_t> lay_out(std::vector<laid_file>& files, uint64_t size, uint32_t seed);

// The find in `folder` at `offset`, or none.
const carved_file* find_at(const std::vector<carved_file>& finds, const std::string& folder, uint64_t offset);

// The finds of one scan of `image`, with `words` before "-i" (quiet is added).
std::vector<carved_file> scan_image(const std::vector<uint8_t>& image, std::vector<std::string> words);

// The finds of `finds` in the type folder `folder`.
std::vector<carved_file> in_folder(const std::vector<carved_file>& finds, const std::string& folder);

// `length` bytes of `image` from `offset` (fewer where the image ends).
std::vector<uint8_t> slice(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length);

// One type selected as the engine selects it by name, its extractor called
// the way the search loop calls it. Selecting overwrites the process-wide
// type table, so use one at a time.
class single_extractor {
public:
    // `which` picks an entry when the name adds several ("all").
    explicit single_extractor(const char* type_name, int which = 0);
    ~single_extractor();
    single_extractor(const single_extractor&) = delete;
    single_extractor& operator=(const single_extractor&) = delete;

    // Runs the extractor on `data` as a chunk (128 zero spare bytes) with the
    // hit at `p`; the finds of this run replace `finds`.
    extract_result run(const std::vector<uint8_t>& data, uint64_t p = 0);
    // The same on a second-chance buffer (512 zero spare bytes) that starts
    // at the hit, as read for a hit at `hit_offset`.
    extract_result run_second_chance(const std::vector<uint8_t>& data, uint64_t hit_offset = 0);

    type_entry& entry() const { return *entry_; }
    // Why the last run did not take the hit, or "" when it gave no reason.
    std::string reason() const { return state_.last_miss ? state_.last_miss : ""; }

    std::vector<carved_file> finds;

private:
    extract_result call(const std::vector<uint8_t>& data, uint64_t p, uint64_t spare, uint64_t hit_offset,
                        bool second_chance);
    static int32_t record(uint32_t, uint32_t, uint32_t, uint32_t, found_file* found, void* context);

    device_node root_;
    device_node* source_;
    carve_state state_;
    type_entry* entry_ = nullptr;
};
