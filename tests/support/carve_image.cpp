/*
 * Builds test images by laying corpus files over seeded random bytes, scans them in memory through
 * run_scan with a recorder, and copies each find into plain carved_file values. Tests then pick
 * finds by folder or offset, cut image bytes to compare, and print finds as text lines.
 */
#include "support/carve_image.h"

#include "support/corpus.h"
#include "support/scan_harness.h"

std::vector<uint8_t> place_files(std::vector<placed_file>& files, uint64_t size, uint32_t seed)
{
    std::vector<uint8_t> image = random_bytes(size, seed);
    for (placed_file& file : files) {
        // Keeping each file's own bytes lets a test compare what was carved with what was laid.
        file.bytes = corpus_bytes(file.name);
        place(image, file.offset, file.bytes);
    }
    return image;
}

std::vector<carved_file> scan_image(const std::vector<uint8_t>& image, const std::vector<std::string>& words)
{
    memory_source source(image);
    scan_recorder recorder;
    run_scan(source.node, words, recorder);
    std::vector<carved_file> finds;
    // Finds are taken in the recorder's order; a find's parent node is its type folder.
    for (const found_file* file : recorder.finds())
        finds.push_back({file->parent->name, file->name, file->offset, file->length});
    return finds;
}

const carved_file* carved_at(const std::vector<carved_file>& finds, const std::string& folder, uint64_t offset)
{
    // The first match wins; the pointer lives only as long as `finds` is left unchanged.
    for (const carved_file& file : finds)
        if (file.folder == folder && file.offset == offset)
            return &file;
    return nullptr;
}

std::vector<carved_file> in_folder(const std::vector<carved_file>& finds, const std::string& folder)
{
    std::vector<carved_file> result;
    for (const carved_file& file : finds)
        if (file.folder == folder)
            result.push_back(file);
    return result;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& image, uint64_t offset, uint64_t length)
{
    // An offset at or past the end yields nothing, which also keeps `image.size() - offset` from
    // wrapping below.
    if (offset >= image.size())
        return {};
    // Example: a 100-byte image, offset 90, length 20 gives min(20, 10) = 10, so end is 100.
    uint64_t end = offset + std::min<uint64_t>(length, image.size() - offset);
    return {image.begin() + static_cast<std::ptrdiff_t>(offset), image.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::string find_text(const std::string& folder, const std::string& name, uint64_t offset, uint64_t length)
{
    // Example: ("jpg", "8.jpg", 4096, 2048) gives "jpg/8.jpg 4096 2048".
    return folder + "/" + name + " " + std::to_string(offset) + " " + std::to_string(length);
}

std::vector<std::string> describe_carved(const std::vector<carved_file>& finds)
{
    std::vector<std::string> lines;
    for (const carved_file& find : finds)
        lines.push_back(find_text(find.folder, find.name, find.offset, find.length));
    return lines;
}
