// Laying real files into a small image of random bytes, scanning it as the
// bridge does, and reading back what was carved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One find, copied out of the engine's records.
struct carved_file {
    std::string folder;  // the type folder's name
    std::string name;    // "%llu.%s"
    uint64_t offset = 0;
    uint64_t length = 0;
};

// A corpus file of raw.img put into a test image at an offset.
struct placed_file {
    std::string name;  // e.g. "Documents/memo.pdf"
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;  // filled by place_files
};

// An image of `size` seeded random bytes holding every file at its offset
// (the image grows where a file reaches past `size`).
std::vector<uint8_t> place_files(std::vector<placed_file>& files, uint64_t size, uint32_t seed);

// The finds of one scan of `image` with the options `words` name (options_of).
std::vector<carved_file> scan_image(const std::vector<uint8_t>& image, const std::vector<std::string>& words);

// The find in `folder` at `offset`, or none.
const carved_file* carved_at(const std::vector<carved_file>& finds, const std::string& folder, uint64_t offset);

// The finds of `finds` in the type folder `folder`.
std::vector<carved_file> in_folder(const std::vector<carved_file>& finds, const std::string& folder);

// `length` bytes of `image` from `offset` (fewer where the image ends).
std::vector<uint8_t> slice(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length);

// "folder/name offset length", the form in which describe_finds and
// extract_probe give finds.
std::string find_text(const std::string& folder, const std::string& name, uint64_t offset, uint64_t length);

// find_text of each find, in reporting order.
std::vector<std::string> describe_carved(const std::vector<carved_file>& finds);
