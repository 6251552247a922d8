// Running the engine over bytes in memory and recording what it says.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/device_node.h"
#include "engine/formats.h"
#include "engine/scan.h"

// A source over an in-memory file (memfd): a real descriptor, so the engine
// reads it exactly as it reads a disk. `node` is the source to scan.
class memory_source {
public:
    explicit memory_source(const std::vector<uint8_t>& bytes);
    ~memory_source();
    memory_source(const memory_source&) = delete;
    memory_source& operator=(const memory_source&) = delete;

    device_node* node;  // covers the whole file; set start_offset/size for a partition
    device_node root;   // the node's parent, as in the real tree
};

struct scan_event {
    uint64_t end = 0;
    uint64_t position = 0;
    found_file* found = nullptr;
};

// Records every callback. `reply` decides the answer (go on unless set).
struct scan_recorder {
    std::vector<scan_event> events;
    std::function<scan_reply(const scan_event&)> reply;
    scan_result result;  // of the last run_scan
    // When set, every hit goes to it instead of its format's extractor.
    extractor test_extractor = nullptr;

    // The engine's listener.
    static scan_reply listener(const scan_update& update, void* context);
    // The bridge's callback, in 32-bit halves.
    static int32_t callback(uint32_t end_low, uint32_t end_high, uint32_t position_low, uint32_t position_high,
                            found_file* found, void* context);
    std::vector<found_file*> finds() const;
};

// The tables of cases name a scan's options in short words: "-q" quick mode
// (else every byte), "-t LIST" the formats ("jpg,png"; none: every
// category), "-a" every header hit, "-d" indirect blocks, "-k N" chunk MiB,
// "-b N" block size, "-s N" blocks skipped.
scan_options options_of(const std::vector<std::string>& words);

// Scans `source` with the options; the result is left in the recorder.
void run_scan(device_node* source, const scan_options& options, scan_recorder& recorder);
void run_scan(device_node* source, const std::vector<std::string>& words, scan_recorder& recorder);

// Finds as "folder/name offset length" lines, in reporting order.
std::vector<std::string> describe_finds(const scan_recorder& recorder);

// Deterministic filler bytes.
std::vector<uint8_t> random_bytes(size_t count, uint32_t seed);
// Copies `file` into `image` at `offset`, growing the image when needed.
void place(std::vector<uint8_t>& image, uint64_t offset, const std::vector<uint8_t>& file);
