// Turning a find into a found_file under its type folder.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "cdr/device_node.h"
#include "engine/extract.h"

int report_find(type_entry& entry, carve_state& state, uint64_t length, uint64_t offset)
{
    entry.reported = true;
    if (state.probing) {
        state.accepted = true;
        return 1;
    }
    // The name is the find's sector on the handle, so for a partition it is the
    // drive sector: unique across the drive, the same for every type.
    char name[128];
    uint64_t block = offset / static_cast<uint64_t>(state.block_size);
    std::snprintf(name, sizeof name, "%" PRIu64 ".%s", block, entry.name.c_str());
    if (state.holding)
        state.held.push_back({name, length, offset});
    else
        publish_find(entry, state, name, length, offset, false);
    return 1;
}

void publish_find(type_entry& entry, carve_state& state, const std::string& name, uint64_t length, uint64_t offset,
                  bool cut)
{
    auto* file = new found_file;
    file->name = name;
    file->length = length;
    file->offset = offset;
    file->block_size = state.block_size;
    file->cut = cut;
    append_found_file(entry.folder, file);

    ++state.files_found;
    state.notify(offset, file);  // a stop request is seen at the loop's next call point
}

void declare_own_part(const extract_call& call, uint64_t from, uint64_t to)
{
    if (call.state.holding && !call.state.probing && to > from)
        call.state.own_parts.push_back({call.absolute(from), call.absolute(to)});
}

std::optional<uint64_t> find_in_window(const search_pattern& pattern, const byte_view& buffer, uint64_t from,
                                       uint64_t window, bool case_sensitive)
{
    if (from >= buffer.size)
        return std::nullopt;
    const uint64_t end = from + std::min(window, buffer.size - from);
    const uint64_t overlap = pattern.length() > 0 ? static_cast<uint64_t>(pattern.length()) - 1 : 0;
    // Search what is present, then fetch more: a bytes-on-demand buffer is
    // read only as far as the first match.
    uint64_t scanned = from;
    for (uint64_t want = from + 1;; want = std::min(end, want + 1)) {
        if (!buffer.present(want))
            return std::nullopt;
        const uint64_t have = buffer.loader ? std::min(end, buffer.loader->loaded()) : end;
        int64_t at = pattern_find(pattern, buffer.bytes + scanned, have - scanned, case_sensitive);
        if (at >= 0)
            return scanned + static_cast<uint64_t>(at);
        if (have >= end)
            return std::nullopt;
        // A match may begin in the last bytes searched and end beyond them.
        scanned = std::max(scanned, have > overlap ? have - overlap : 0);
        want = have;
    }
}
