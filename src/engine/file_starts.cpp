// Looking inside a held find for the start of another file.
#include "engine/file_starts.h"

#include <algorithm>
#include <vector>

#include "engine/extract.h"

namespace {

bool pattern_at(const search_pattern& pattern, bool case_sensitive, const byte_view& view, uint64_t at)
{
    const int length = pattern.length();
    return length > 0 && view.has(at, static_cast<uint64_t>(length)) &&
           pattern_compare(pattern.bytes.data(), view.bytes + at, length, case_sensitive) == 0;
}

bool header_at(const type_entry& entry, const byte_view& view, uint64_t at)
{
    if (pattern_at(entry.header, entry.case_sensitive, view, at))
        return true;
    for (const search_pattern& alt : entry.alt_headers)
        if (pattern_at(alt, entry.case_sensitive, view, at))
            return true;
    return false;
}

bool own_part_at(const std::vector<own_part>& own_parts, uint64_t offset)
{
    for (const own_part& part : own_parts)
        if (offset >= part.from && offset < part.to)
            return true;
    return false;
}

// Whether `entry`'s extractor takes a file whose header lies at view index
// `at`. Nothing is reported.
bool takes_file(const scan_state& state, const type_entry& entry, const find_bytes& bytes, uint64_t at,
                const probe_read& read)
{
    const uint64_t rest = bytes.view.size - at;
    const extract_call call{entry, bytes.view, at, bytes.base + at - bytes.position, rest, bytes.position,
                            bytes.second_chance, state.quick, state.block_size, nullptr, state.reader,
                            state.searches.source_end, state.indirect_blocks ? nullptr : &state.searches};
    const extract_result result = run_extractor(state.test_extractor, call);
    if (takes_find(state, entry, result))
        return true;
    // The file may need more than these bytes: read it as the loop would.
    return !result.resume && !bytes.second_chance && rest < entry.max_size && read(entry, bytes.base + at);
}

} // namespace

header_starts::header_starts(const scan_state& state)
{
    for (size_t i = 0; i < state.types.size(); ++i) {
        const type_entry& entry = state.types[i];
        add(entry.header, entry.case_sensitive, entry.header_offset, i);
        for (const search_pattern& alt : entry.alt_headers)
            add(alt, entry.case_sensitive, entry.header_offset, i);
        // An empty header matches anywhere its alternatives' first byte
        // lets it: only that byte may be judged.
        if (entry.header.length() == 0 && !entry.alt_headers.empty())
            for (uint64_t k = 1; k < filtered; ++k)
                for (uint64_t& entries : table_at(entry.header_offset).by_byte[k])
                    entries |= uint64_t{1} << i;
    }
    for (const offset_table& table : tables_)
        reach_ = std::max(reach_, table.offset + filtered);
}

header_starts::offset_table& header_starts::table_at(uint64_t offset)
{
    for (offset_table& known : tables_)
        if (known.offset == offset)
            return known;
    tables_.emplace_back();
    tables_.back().offset = offset;
    return tables_.back();
}

void header_starts::add(const search_pattern& pattern, bool case_sensitive, uint64_t offset, size_t index)
{
    if (pattern.length() == 0)
        return;
    offset_table& table = table_at(offset);
    const uint64_t bit = uint64_t{1} << index;
    for (uint64_t k = 0; k < filtered; ++k) {
        if (k >= static_cast<uint64_t>(pattern.length())) {
            for (uint64_t& entries : table.by_byte[k])
                entries |= bit;
            continue;
        }
        // The rule pattern_compare judges a byte by.
        const uint8_t want = pattern.bytes[k];
        for (int b = 0; b < 256; ++b) {
            const bool letters = want >= 0x41 && want <= 0x7A && b >= 0x41 && b <= 0x7A;
            if (want == pattern_wildcard || b == want || (!case_sensitive && letters && (b - want == 32 || want - b == 32)))
                table.by_byte[k][b] |= bit;
        }
    }
}

void block_marks::gather(const uint8_t* chunk, uint64_t n, uint64_t spare, uint64_t block,
                         const header_starts& starts)
{
    blocks.clear();
    entries.clear();
    present = 0;
    const uint64_t count = (n + block - 1) / block;
    // Each boundary is a cache line of its own, far from the last one:
    // asking for them early lets their loads overlap.
    constexpr uint64_t ahead = 16;
    for (uint64_t i = 0; i < count; ++i) {
        if (i + ahead < count)
            __builtin_prefetch(chunk + (i + ahead) * block);
        // The spare bytes cover a boundary near the data's end; past them
        // every entry is left to the full comparison.
        const uint64_t at = i * block;
        const uint64_t may = at + starts.reach() <= n + spare ? starts.candidates_at(chunk + at) : ~uint64_t{0};
        if (may != 0) {
            blocks.push_back(i);
            entries.push_back(may);
            present |= may;
        }
    }
}

namespace {

// Whether a selected type's extractor takes a file at `boundary`, one of the
// entries in `candidates` by a first look.
bool file_starts_at(const scan_state& state, const type_entry& owner, uint64_t candidates, uint64_t boundary,
                    const std::vector<own_part>& own_parts, const find_bytes& bytes, const probe_read& read)
{
    if (candidates == 0 || own_part_at(own_parts, boundary))
        return false;
    const uint64_t at = boundary - bytes.base;
    for (size_t i = 0; i < state.types.size(); ++i) {
        if (!(candidates & uint64_t{1} << i))
            continue;
        const type_entry& entry = state.types[i];
        // An #include line at a block's start inside a text is as likely
        // the text's own line as the start of another file.
        if ((!entry.format->extract && !state.test_extractor) ||
            (owner.format->text && entry.format->header_is_text_line))
            continue;
        const uint64_t header = at + entry.header_offset;
        if (header_at(entry, bytes.view, header) && takes_file(state, entry, bytes, header, read))
            return true;
    }
    return false;
}

} // namespace

std::optional<uint64_t> file_start_inside(const scan_state& state, const type_entry& owner, const taken_find& find,
                                          const std::vector<own_part>& own_parts, const find_bytes& bytes,
                                          const header_starts& starts, const probe_read& read)
{
    const uint64_t block = static_cast<uint64_t>(state.block_size);
    const uint64_t end = find.offset + find.length;
    const uint64_t after = std::max(find.offset + 1, bytes.position);
    uint64_t boundary = after + (block - (after - bytes.position) % block) % block;
    if (bytes.marks) {
        // In the chunk: only the boundaries its marks name.
        const block_marks& marks = *bytes.marks;
        const uint64_t first = (boundary - bytes.position) / block;
        auto mark = std::lower_bound(marks.blocks.begin(), marks.blocks.end(), first);
        for (; mark != marks.blocks.end(); ++mark) {
            boundary = bytes.position + *mark * block;
            if (boundary >= end || !bytes.view.has_data(boundary - bytes.base, 1))
                break;
            const uint64_t candidates = marks.entries[static_cast<size_t>(mark - marks.blocks.begin())];
            if (file_starts_at(state, owner, candidates, boundary, own_parts, bytes, read))
                return boundary;
        }
        return std::nullopt;
    }
    for (; boundary < end; boundary += block) {
        const uint64_t at = boundary - bytes.base;
        if (boundary < bytes.base || !bytes.view.has_data(at, 1))
            break;
        if (file_starts_at(state, owner, starts.candidates(bytes.view, at), boundary, own_parts, bytes, read))
            return boundary;
    }
    return std::nullopt;
}

std::optional<uint64_t> report_held_find(scan_state& state, const type_entry& owner, taken_find find,
                                         const std::vector<own_part>& own_parts, const find_bytes& bytes,
                                         const header_starts& starts, const probe_read& read)
{
    const std::optional<uint64_t> start = file_start_inside(state, owner, find, own_parts, bytes, starts, read);
    if (start) {
        find.length = *start - find.offset;
        find.cut = true;
    }
    publish_find(state, owner, find);
    return start;
}
