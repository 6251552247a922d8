// Turning a find into a found_file under its type folder.
#include <cinttypes>
#include <cstdio>

#include "cdr/device_node.h"
#include "engine/extract.h"

int report_find(type_entry& entry, carve_state& state, uint64_t length, uint64_t offset)
{
    // The name is the find's sector on the handle, so for a partition it is the
    // drive sector: unique across the drive, the same for every type.
    char name[128];
    uint64_t block = offset / static_cast<uint64_t>(state.block_size);
    std::snprintf(name, sizeof name, "%" PRIu64 ".%s", block, entry.name.c_str());

    auto* file = new found_file;
    file->name = name;
    file->length = length;
    file->offset = offset;
    file->block_size = state.block_size;
    append_found_file(entry.folder, file);

    entry.reported = true;
    ++state.files_found;
    state.notify(offset, file);  // a stop request is seen at the loop's next call point
    return 1;
}

std::optional<uint64_t> find_in_window(const search_pattern& pattern, const byte_view& buffer, uint64_t from,
                                       uint64_t window, bool case_sensitive)
{
    if (from >= buffer.size)
        return std::nullopt;
    if (window > buffer.size - from)
        window = buffer.size - from;
    int64_t at = pattern_find(pattern, buffer.bytes + from, window, case_sensitive);
    if (at < 0)
        return std::nullopt;
    return from + static_cast<uint64_t>(at);
}
