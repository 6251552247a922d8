// Naming finds and hanging them in their folders.
#include "engine/report.h"

#include <algorithm>
#include <new>

#include "engine/device_node.h"

namespace {

bool names_kind(const file_format& format, std::string_view kind)
{
    return kind == format.name || std::find(format.kinds.begin(), format.kinds.end(), kind) != format.kinds.end();
}

// Whether the entry reports a find of `kind`: a row that reports its own
// kinds only takes those; another leaves a kind to such a row the scan
// selected.
bool takes_kind(const scan_state& state, const type_entry& entry, std::string_view kind)
{
    if (entry.format->own_kind_only)
        return names_kind(*entry.format, kind);
    for (const type_entry& other : state.types)
        if (other.format->own_kind_only && names_kind(*other.format, kind))
            return false;
    return true;
}

device_node* folder_of(scan_state& state, const type_entry& entry, std::string_view kind)
{
    if (!entry.format->kind_folders || kind == entry.name())
        return entry.folder;
    for (const auto& [name, folder] : state.kind_folders)
        if (name == kind)
            return folder;
    device_node* folder = device_node_new(state.tree, std::string(kind));
    state.kind_folders.emplace_back(std::string(kind), folder);
    return folder;
}

// The name is the find's block on the handle, so for a partition it is the
// drive's block: unique across the drive, the same for every format.
std::string find_name(const scan_state& state, uint64_t offset, std::string_view kind)
{
    std::string name = std::to_string(offset / state.block_size);
    name += '.';
    name += kind;
    return name;
}

} // namespace

std::optional<taken_find> take_find(const scan_state& state, const type_entry& entry, const extract_call& call,
                                    const extract_result& result)
{
    if (!result.find)
        return std::nullopt;
    const extract_find& find = *result.find;
    const std::string_view kind = find.kind.empty() ? entry.name() : find.kind;
    if (!takes_kind(state, entry, kind))
        return std::nullopt;
    const uint64_t offset = call.absolute(find.start);
    return taken_find{find_name(state, offset, kind), offset, find.length, find.cut, kind, find.vouched};
}

bool takes_find(const scan_state& state, const type_entry& entry, const extract_result& result)
{
    return result.find && takes_kind(state, entry, result.find->kind.empty() ? entry.name() : result.find->kind);
}

taken_find hit_find(const scan_state& state, const type_entry& entry, uint64_t offset, uint64_t length)
{
    return taken_find{find_name(state, offset, entry.name()), offset, length, false, entry.name()};
}

namespace {

void hang_find(scan_state& state, const type_entry& entry, const taken_find& find, uint64_t position)
{
    auto* file = new found_file;
    file->name = find.name;
    file->length = find.length;
    file->offset = find.offset;
    file->block_size = static_cast<int32_t>(state.block_size);
    file->cut = find.cut;
    append_found_file(folder_of(state, entry, find.kind), file);

    ++state.files_found;
    state.notify(position, file);  // a stop request is seen at the loop's next call point
}

// Whether a file starting at `start` cuts `find`: it starts inside it, past
// what its structure accounts for (a thumbnail in a photo's segments, a
// frame in a film whose index follows its media are its own).
bool cuts(const taken_find& find, uint64_t start)
{
    return start > find.offset && start - find.offset >= find.vouched && start - find.offset < find.length;
}

void cut_at(taken_find& find, uint64_t start)
{
    find.length = start - find.offset;
    find.cut = true;
}

// The starts that a find kept back must still be checked against are those
// of the chunks the search has not passed; a find starts in the chunk of
// its hit, at most a header's offset before it.
const uint64_t start_margin = 4096;

} // namespace

void publish_find(scan_state& state, const type_entry& entry, const taken_find& taken)
{
    // Cutting needs files to lie on block boundaries, and every header
    // asked for leaves each find as it was hit.
    if (!state.quick || state.every_header) {
        hang_find(state, entry, taken, taken.offset);
        return;
    }
    for (pending_find& pending : state.pending)
        if (cuts(pending.find, taken.offset))
            cut_at(pending.find, taken.offset);
    taken_find find = taken;
    if (find.vouched < find.length) {
        // A later type's pass may have taken a file inside it already.
        for (uint64_t start : state.recent_starts)
            if (cuts(find, start))
                cut_at(find, start);
    }
    state.recent_starts.push_back(find.offset);
    if (find.vouched < taken.length) {
        // A file may yet start inside it, in this chunk or the next.
        state.pending.push_back({&entry, find});
        return;
    }
    hang_find(state, entry, find, find.offset);
}

void release_pending_finds(scan_state& state, uint64_t searched)
{
    std::erase_if(state.recent_starts, [&](uint64_t start) { return start + start_margin < searched; });
    if (state.pending.empty())
        return;
    std::vector<pending_find> due;
    std::erase_if(state.pending, [&](const pending_find& pending) {
        const uint64_t end = pending.find.offset + pending.find.length;
        if (searched != UINT64_MAX && (end < pending.find.offset || end > searched))
            return false;
        due.push_back(pending);
        return true;
    });
    std::sort(due.begin(), due.end(),
              [](const pending_find& a, const pending_find& b) { return a.find.offset < b.find.offset; });
    for (const pending_find& pending : due)
        hang_find(state, *pending.entry, pending.find, std::min(searched, state.end()));
}

extract_result run_extractor(extractor test_extractor, const extract_call& call)
{
    if (test_extractor)
        return test_extractor(call);
    if (!call.entry.format->extract)
        return miss(call, no_resume, "no extractor for this format");
    return call.entry.format->extract(call);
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

namespace {

// The largest block of the source an end-marker search reads at a time,
// and how far it searches on past a window without a match.
const uint64_t largest_search_block = 4 * mib;

// The first match of `pattern` wholly inside source bytes [from, to), read
// in growing blocks; `*searched` tells how far the bytes were searched (to
// the match's end, or fewer than `to` where they could not all be had).
std::optional<uint64_t> search_source(marker_searches& searches, const search_pattern& pattern,
                                      bool case_sensitive, uint64_t from, uint64_t to, uint64_t* searched)
{
    const uint64_t length = static_cast<uint64_t>(pattern.length());
    uint64_t block = 4096;  // a nearby match (the next header's start code) costs little
    uint64_t at = from;
    *searched = from;
    while (at < to && to - at >= length) {
        const uint64_t take = std::min(block, to - at);
        uint64_t got = take;
        const uint8_t* bytes = searches.source->in_memory(at, take);
        if (!bytes) {
            if (searches.scratch.size() < take) {
                try {
                    searches.scratch.resize(take);
                } catch (const std::bad_alloc&) {
                    return std::nullopt;
                }
            }
            got = searches.source->read(at, take, searches.scratch.data());
            bytes = searches.scratch.data();
        }
        const int64_t match = pattern_find(pattern, bytes, got, case_sensitive);
        if (match >= 0) {
            *searched = at + static_cast<uint64_t>(match) + length;
            return at + static_cast<uint64_t>(match);
        }
        *searched = at + got;
        if (got < take || at + take >= to)
            return std::nullopt;
        at += take - (length - 1);  // a match may begin in the last bytes read
        block = std::min(2 * block, largest_search_block);
    }
    *searched = to;
    return std::nullopt;
}

uint64_t saturated_sum(uint64_t a, uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

marker_find find_marker(const extract_call& call, const search_pattern& pattern, uint64_t from, uint64_t window,
                        bool case_sensitive)
{
    const byte_view& buffer = call.buffer;
    const uint64_t length = static_cast<uint64_t>(pattern.length());
    marker_searches* searches = call.searches;
    if (!searches || !searches->source || length == 0) {
        const uint64_t have = buffer.size > from ? std::min(window, buffer.size - from) : 0;
        const std::optional<uint64_t> at = find_in_window(pattern, buffer, from, have, case_sensitive);
        return {at, !at && have == window};
    }
    // Source offsets: buffer index i lies at origin + i (modulo 2^64, as the
    // hit may lie fewer bytes into the source than into the buffer).
    const uint64_t origin = call.absolute(0);
    const uint64_t first = origin + from;
    // Nothing lies past the source's end: a window cut there is searched whole.
    const uint64_t end = std::min(searches->source_end, saturated_sum(first, window));
    const uint64_t data_end = origin + buffer.size;
    auto answer = [&](std::optional<uint64_t> match) -> marker_find {
        if (!match || *match + length > end)
            return {std::nullopt, true};
        if (*match + length <= data_end)
            return {*match - origin, true};
        return {std::nullopt, false};  // past the buffer's data: a longer read finds it
    };

    // Rows that share a marker (the ZIP family's end record) share its
    // memo: the bytes are searched once for all of them.
    marker_memo* memo = nullptr;
    for (marker_memo& known : searches->memos)
        if (known.case_sensitive == case_sensitive &&
            (known.pattern == &pattern || known.pattern->bytes == pattern.bytes))
            memo = &known;
    if (!memo) {
        searches->memos.push_back({&pattern, case_sensitive, first, first, std::nullopt});
        memo = &searches->memos.back();
    }
    uint64_t search_from = first;
    bool goes_on = false;  // the search continues the remembered one
    if (memo->from <= first && first <= memo->to) {
        if (memo->match && *memo->match >= first)
            return answer(memo->match);
        if (!memo->match && end <= memo->to)
            return {std::nullopt, true};
        if (!memo->match) {
            search_from = std::max(first, memo->to - std::min(memo->to, length - 1));
            goes_on = true;
        }
    }
    // Search on past the window: the next hit's window lies a block further
    // on and finds its answer here.
    const uint64_t target =
        std::min(searches->source_end, saturated_sum(end, std::min(window, largest_search_block)));
    uint64_t searched = 0;
    std::optional<uint64_t> match;
    // The bytes the buffer holds are searched where they lie; only what lies
    // past them is read. (Indices are taken modulo 2^64, as origin is.)
    const uint64_t held = buffer.loader ? std::min(buffer.loader->loaded(), buffer.size) : buffer.size;
    const uint64_t stop = std::max(target, search_from);
    const uint64_t index = search_from - origin;
    if (index < held && held - index >= length) {
        const uint64_t count = std::min(held - index, stop - search_from);
        const int64_t at = pattern_find(pattern, buffer.bytes + index, count, case_sensitive);
        if (at >= 0) {
            match = search_from + static_cast<uint64_t>(at);
            searched = *match + length;
        } else {
            searched = search_from + count;
            if (searched < stop)  // a match may begin in the last bytes searched
                match = search_source(*searches, pattern, case_sensitive, std::max(search_from, searched - (length - 1)),
                                      stop, &searched);
        }
    } else {
        match = search_source(*searches, pattern, case_sensitive, search_from, stop, &searched);
    }
    memo->from = goes_on ? memo->from : first;
    memo->to = searched;
    memo->match = match;
    if (!match && searched < end)
        return {std::nullopt, false};  // the bytes could not all be had
    return answer(match);
}
