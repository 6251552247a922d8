/*
 * Runs one format's extractor directly on in-memory bytes through single_extractor, and scans
 * whole images through run_carve. single_extractor selects its type into the shared type table and
 * dispatches on a copy of the data followed by zero spare bytes. scan_image adds a quiet flag and
 * an image name around the caller's options. Finds from both paths are copied into carved_file
 * values, and lay_out, find_at, in_folder and slice work as the carve_image helpers do.
 */
#include "support/extract_harness.h"

#include <gtest/gtest.h>

#include "support/scan_harness.h"

namespace {

carved_file copy_of(const found_file& file)
{
    // The parent node's name is the type folder.
    return {file.parent->name, file.name, file.offset, file.length};
}

} // namespace

std::vector<uint8_t> lay_out(std::vector<laid_file>& files, uint64_t size, uint32_t seed)
{
    std::vector<uint8_t> image = random_bytes(size, seed);
    for (laid_file& file : files) {
        file.bytes = corpus_bytes(file.name);
        place(image, file.offset, file.bytes);
    }
    return image;
}

const carved_file* find_at(const std::vector<carved_file>& finds, const std::string& folder, uint64_t offset)
{
    for (const carved_file& file : finds)
        if (file.folder == folder && file.offset == offset)
            return &file;
    return nullptr;
}

std::vector<carved_file> scan_image(const std::vector<uint8_t>& image, std::vector<std::string> words)
{
    memory_source source(image);
    scan_recorder recorder;
    // "-Q" goes first and "-i image" last, so the caller's words sit between them; `words` is a
    // copy, so the caller's vector is unchanged.
    words.insert(words.begin(), "-Q");
    words.insert(words.end(), {"-i", "image"});
    run_carve(source.node, words, recorder);
    std::vector<carved_file> finds;
    for (const found_file* file : recorder.finds())
        finds.push_back(copy_of(*file));
    return finds;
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
    if (offset >= image.size())
        return {};
    uint64_t end = offset + std::min<uint64_t>(length, image.size() - offset);
    return {image.begin() + static_cast<std::ptrdiff_t>(offset), image.begin() + static_cast<std::ptrdiff_t>(end)};
}

single_extractor::single_extractor(const char* type_name, int which)
{
    // The memory node hangs off root_, and the destructor frees it with free_children.
    root_.name = "root";
    source_ = device_node_new(&root_, "memory");
    state_.source = source_;
    // Context is this object so the static callback reaches its `finds`; a copy would leave the
    // context pointing at the original, hence copying is deleted.
    state_.callback = &single_extractor::record;
    state_.context = this;
    EXPECT_EQ(select_type(type_name, state_), 1) << type_name;
    // entry_ points into the global g_types, so a later selection by another instance changes what
    // it sees.
    EXPECT_LT(which, state_.type_count);
    entry_ = &g_types[which];
}

single_extractor::~single_extractor()
{
    free_children(&root_);
}

extract_result single_extractor::run(const std::vector<uint8_t>& data, uint64_t p)
{
    // In a chunk the hit's in-buffer position and its hit offset are the same value.
    return call(data, p, 128, p, false);
}

extract_result single_extractor::run_second_chance(const std::vector<uint8_t>& data, uint64_t hit_offset)
{
    // A second-chance buffer begins at the hit, so the position is 0 while the hit's own offset is
    // passed apart.
    return call(data, 0, 512, hit_offset, true);
}

extract_result single_extractor::call(const std::vector<uint8_t>& data, uint64_t p, uint64_t spare,
                                      uint64_t hit_offset, bool second_chance)
{
    // The spare bytes are real memory after the data, as in the engine's buffers.
    std::vector<uint8_t> buffer(data);
    buffer.resize(data.size() + spare, 0);
    // The view's length leaves out the spare bytes, so an extractor may read ahead into zeros
    // without leaving the buffer.
    byte_view view{buffer.data(), data.size(), spare};
    finds.clear();
    // Cleared so reason() describes only this run.
    state_.last_miss = nullptr;
    // The length after the hit is what remains of the data; for example 1000 bytes with p 200
    // gives 800.
    return dispatch_extract(state_, *entry_, view, p, hit_offset, data.size() - p, 0, second_chance);
}

int32_t single_extractor::record(uint32_t, uint32_t, uint32_t, uint32_t, found_file* found, void* context)
{
    // Calls without a find are ignored, and 0 is returned every time.
    if (found)
        static_cast<single_extractor*>(context)->finds.push_back(copy_of(*found));
    return 0;
}
