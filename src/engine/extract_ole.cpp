// Compound documents (Microsoft's "Compound File Binary File Format"), as
// written by Word, Excel, PowerPoint, Access, Visio and StarOffice: the kind
// comes from the directory's stream names, the length from the allocation
// table, the file's own record of which sectors it uses.
#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "engine/extract.h"

namespace {

const uint64_t sector_size = 512;
const int64_t end_of_chain = -2;
const uint32_t max_allocation_sectors = 100;
const uint32_t max_extension_sectors = 100;
const uint64_t header_index_entries = 109;
const uint64_t entries_per_sector = 128;
const uint64_t max_directory_chain = 300;
const uint64_t max_records = 500;
const int16_t max_name_bytes = 64;
const int max_punctuation = 3;

using sector_bytes = std::array<uint8_t, sector_size>;

struct ole_record {
    char name[max_name_bytes + 1] = {};
    int8_t type = 0;
    uint32_t size = 0;
    int32_t start = 0;  // the first sector of its stream
};

// Fields of a sector already copied out of the buffer.
uint32_t sector_le32(const sector_bytes& sector, uint64_t offset)
{
    bool ok = true;
    return le32(byte_view{sector.data(), sector.size(), 0}, offset, &ok);
}

uint16_t sector_le16(const sector_bytes& sector, uint64_t offset)
{
    bool ok = true;
    return le16(byte_view{sector.data(), sector.size(), 0}, offset, &ok);
}

// The scratch vectors are sized from header fields the header check bounds,
// so only a machine out of memory fails here: the hit is then passed over.
template <typename T>
bool allocate(std::vector<T>& items, uint64_t count)
{
    try {
        items.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool is_print(uint8_t byte)
{
    return byte >= 0x20 && byte <= 0x7E;
}

bool is_punct(uint8_t byte)
{
    return is_print(byte) && byte != ' ' && !(byte >= '0' && byte <= '9') && !(byte >= 'A' && byte <= 'Z') &&
           !(byte >= 'a' && byte <= 'z');
}

// The kind of document a stream's name marks, or none.
const char* classify(const char* name)
{
    struct mark {
        const char* word;
        const char* kind;
    };
    static const mark marks[] = {
        {"WordDocument", "doc"}, {"Worksheet", "xls"}, {"Book", "xls"},  {"Workbook", "xls"},
        {"Power", "ppt"},        {"Access", "mbd"},    {"Visio", "vis"}, {"Sfx", "sdw"},
    };
    for (const mark& m : marks)
        if (std::strstr(name, m.word))
            return m.kind;
    return nullptr;
}

uint64_t round_up(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// One call's walk through a compound file: sectors are read from the buffer,
// sector n lying at (n + 1) * 512 from the hit.
struct ole_walk {
    const extract_call& call;
    std::vector<int32_t> index;  // sector numbers of the allocation-table sectors
    uint64_t index_filled = 0;
    sector_bytes allocation{};
    std::optional<int64_t> allocation_number;  // the sector `allocation` holds
    std::vector<ole_record> records;
    uint64_t record_count = 0;
    uint64_t highest = 0;  // largest n + 1 over the sectors read
    uint64_t needed = 0;   // bytes from the hit the last failed read wanted, 0 when it failed otherwise
    extract_result result;  // where the search resumes once a step gave up

    explicit ole_walk(const extract_call& c) : call(c) {}

    // True when sector n lies inside the data; otherwise notes how far the
    // data would have to reach.
    bool in_data(int64_t n)
    {
        needed = 0;
        if (n < -1)
            return false;
        uint64_t start = static_cast<uint64_t>(n + 1) * sector_size;
        if (start + sector_size > call.rest) {
            needed = start + sector_size;
            return false;
        }
        return true;
    }

    bool read_sector(int64_t n, sector_bytes& destination)
    {
        if (!in_data(n))
            return false;
        const uint64_t start = call.p + static_cast<uint64_t>(n + 1) * sector_size;
        if (!call.buffer.has(start, sector_size))
            return false;
        std::memcpy(destination.data(), call.buffer.bytes + start, sector_size);
        if (static_cast<uint64_t>(n + 1) > highest)
            highest = static_cast<uint64_t>(n + 1);
        return true;
    }

    // The sector after n in its chain, or none.
    std::optional<int64_t> next_sector(int64_t n)
    {
        needed = 0;
        uint64_t slot = static_cast<uint32_t>(n) / entries_per_sector;
        // An entry the index never received cannot name an allocation sector.
        if (slot >= index_filled)
            return std::nullopt;
        int64_t s = index[slot];
        if (allocation_number != s) {
            if (!read_sector(s, allocation))
                return std::nullopt;
            allocation_number = s;
        }
        return static_cast<int32_t>(sector_le32(allocation, static_cast<uint32_t>(n) % entries_per_sector * 4));
    }

    bool parse_directory(const sector_bytes& sector)
    {
        for (uint64_t base = 0; base < sector_size; base += 128) {
            int8_t type = static_cast<int8_t>(sector[base + 66]);
            if (type < 0)
                return false;
            if (type == 0)
                return true;
            if (record_count >= max_records || record_count >= records.size())
                return false;
            ole_record& record = records[record_count++];
            int16_t name_bytes = static_cast<int16_t>(sector_le16(sector, base + 64));
            if (name_bytes <= 0 || name_bytes > max_name_bytes)
                return false;
            // Names of property streams begin with a control character.
            uint64_t from = base + (static_cast<int8_t>(sector[base]) < 32 ? 2 : 0);
            int punctuation = 0;
            size_t length = 0;
            for (int16_t i = 0; i < name_bytes; ++i) {
                uint8_t byte = sector[from + static_cast<uint64_t>(i)];
                if (byte == 0 || !is_print(byte))
                    continue;
                record.name[length++] = static_cast<char>(byte);
                punctuation += is_punct(byte);
            }
            if (punctuation > max_punctuation || std::strstr(record.name, "Catalog"))
                return false;
            record.type = type;
            record.size = sector_le32(sector, base + 120);
            record.start = static_cast<int32_t>(sector_le32(sector, base + 116));
        }
        return true;
    }

    // The sector after n in a chain, when the table names one the file can
    // hold: a free, special or out-of-range entry ends the chain there.
    std::optional<int64_t> link(int64_t n, uint64_t table_entries)
    {
        std::optional<int64_t> next = next_sector(n);
        if (!next || *next < 0 || static_cast<uint64_t>(*next) >= table_entries)
            return std::nullopt;
        return next;
    }

    // Marks the sectors of the chain from `first` (at most `steps` of them)
    // as reached; a sector reached before ends it, so a loop is walked once
    // and all the chains of one file cost no more than its table's entries.
    // Returns the highest sector marked, or -1.
    int64_t mark_chain(int64_t first, uint64_t steps, std::vector<bool>& reached)
    {
        int64_t highest_sector = -1;
        std::optional<int64_t> n = first;
        const uint64_t table_entries = reached.size();
        for (uint64_t i = 0; i < steps && n && *n >= 0 && static_cast<uint64_t>(*n) < table_entries; ++i) {
            if (reached[static_cast<uint64_t>(*n)])
                break;
            reached[static_cast<uint64_t>(*n)] = true;
            highest_sector = std::max(highest_sector, *n);
            n = link(*n, table_entries);
        }
        return highest_sector;
    }

    // Ends the walk, resuming at `skip` from the hit.
    bool reject(uint64_t skip, const char* reason)
    {
        result = miss(call, call.p + skip, reason);
        return false;
    }

    // The same after a failed read or lookup, but asks for a second chance
    // when the only trouble was the data ending before a sector the file reaches.
    bool give_up(uint64_t skip, const char* reason)
    {
        if (needed != 0 && wants_second_chance(call, needed)) {
            result = miss(call, no_resume, "compound file runs past the data");
            return false;
        }
        return reject(skip, reason);
    }
};

struct ole_header {
    uint16_t sector_shift, mini_sector_shift, reserved16;
    uint32_t reserved32, directory_sectors, allocation_sectors;
    int32_t first_directory;
    uint32_t mini_cutoff;
    int32_t first_mini_allocation;
    uint32_t mini_allocation_sectors;
    int32_t first_extension;
    uint32_t extension_sectors;

    bool valid() const
    {
        return reserved16 == 0 && reserved32 == 0 && directory_sectors == 0 && mini_sector_shift == 6 &&
               sector_shift == 9 && allocation_sectors >= 1 && allocation_sectors <= max_allocation_sectors &&
               extension_sectors <= max_extension_sectors;
    }
};

ole_header read_header(const byte_view& buffer, uint64_t p, bool* ok)
{
    ole_header h;
    h.sector_shift = le16(buffer, p + 0x1E, ok);
    h.mini_sector_shift = le16(buffer, p + 0x20, ok);
    h.reserved16 = le16(buffer, p + 0x22, ok);
    h.reserved32 = le32(buffer, p + 0x24, ok);
    h.directory_sectors = le32(buffer, p + 0x28, ok);
    h.allocation_sectors = le32(buffer, p + 0x2C, ok);
    h.first_directory = static_cast<int32_t>(le32(buffer, p + 0x30, ok));
    h.mini_cutoff = le32(buffer, p + 0x38, ok);
    h.first_mini_allocation = static_cast<int32_t>(le32(buffer, p + 0x3C, ok));
    h.mini_allocation_sectors = le32(buffer, p + 0x40, ok);
    h.first_extension = static_cast<int32_t>(le32(buffer, p + 0x44, ok));
    h.extension_sectors = le32(buffer, p + 0x48, ok);
    return h;
}

// Fills the allocation index from the header and its extension sectors.
// Extension sectors that would not fit the index end the chain.
bool read_index(ole_walk& walk, const ole_header& header, uint64_t* skip)
{
    const byte_view& buffer = walk.call.buffer;
    const uint64_t room = (uint64_t{header.allocation_sectors} + 1) * entries_per_sector;
    if (!allocate(walk.index, room))
        return walk.reject(*skip, "no memory for the allocation index");
    bool ok = true;
    for (uint64_t i = 0; i < header_index_entries; ++i)
        walk.index[i] = static_cast<int32_t>(le32(buffer, walk.call.p + 0x4C + 4 * i, &ok));
    walk.index_filled = header_index_entries;
    if (header.first_extension <= 0 || header.extension_sectors == 0)
        return true;

    int64_t sector = header.first_extension;
    uint64_t place = header_index_entries;
    for (uint32_t i = 0; i < header.extension_sectors; ++i) {
        if (place + entries_per_sector > room)
            break;
        sector_bytes bytes;
        if (!walk.read_sector(sector, bytes))
            return walk.give_up(*skip, "extension sector outside the data");
        *skip = static_cast<uint64_t>(sector + 1) * sector_size;
        // The last word names the next extension sector; the next read
        // overwrites it.
        for (uint64_t j = 0; j < entries_per_sector; ++j)
            walk.index[place + j] = static_cast<int32_t>(sector_le32(bytes, 4 * j));
        walk.index_filled = place + entries_per_sector;
        sector = walk.index[place + entries_per_sector - 1];
        place += entries_per_sector - 1;
    }
    return true;
}

// The number of directory sectors after the first, following the chain
// while its sectors are full.
bool measure_directory(ole_walk& walk, int64_t first, uint64_t skip, uint64_t* count)
{
    const byte_view& buffer = walk.call.buffer;
    int64_t current = first;
    uint64_t k = 0;
    for (;;) {
        if (k > max_directory_chain)
            return walk.reject(skip, "directory chain longer than 300 sectors");
        std::optional<int64_t> next = walk.next_sector(current);
        if (!next)
            return walk.give_up(skip, "allocation table lookup failed");
        if (*next == end_of_chain || *next == current)
            break;
        ++k;
        if (*next < 0 || !walk.in_data(*next))
            return walk.give_up(skip, "directory sector outside the data");
        uint64_t start = walk.call.p + static_cast<uint64_t>(*next + 1) * sector_size;
        bool ok = true;
        int used = 0;
        while (used < 4 && byte_at(buffer, start + 128 * static_cast<uint64_t>(used) + 66, &ok) != 0)
            ++used;
        if (used < 4)
            break;
        current = *next;
    }
    *count = k;
    return true;
}

bool read_directory(ole_walk& walk, int64_t first, uint64_t chain, uint64_t skip)
{
    uint64_t slots = (chain + 1) * 4 < max_records ? (chain + 1) * 4 : max_records;
    if (!allocate(walk.records, slots))
        return walk.reject(skip, "no memory for the directory");
    sector_bytes sector;
    if (!walk.read_sector(first, sector))
        return walk.give_up(skip, "directory sector outside the data");
    if (!walk.parse_directory(sector))
        return walk.reject(skip, "directory entry not acceptable");
    int64_t current = first;
    for (uint64_t i = 0; i < chain; ++i) {
        std::optional<int64_t> next = walk.next_sector(current);
        if (!next)
            return walk.give_up(skip, "allocation table lookup failed");
        if (*next == end_of_chain)
            break;
        if (!walk.read_sector(*next, sector))
            return walk.give_up(skip, "directory sector outside the data");
        if (!walk.parse_directory(sector))
            return walk.reject(skip, "directory entry not acceptable");
        current = *next;
    }
    return true;
}

// The highest sector a chain of the file reaches: its allocation table's own
// sectors, the mini table's chain, the directory's chain and the chain of
// every stream the directory places in whole sectors. A table entry in use
// that no chain reaches is not the file's: a table overwritten with zeros
// reads as every sector in use, and would make a file of whatever follows.
// -1 when none; none when there is no memory for the marks.
std::optional<int64_t> reached_sector(ole_walk& walk, const ole_header& header)
{
    const uint64_t table_entries = uint64_t{header.allocation_sectors} * entries_per_sector;
    std::vector<bool> reached;
    if (!allocate(reached, table_entries))
        return std::nullopt;
    int64_t highest = -1;
    for (uint64_t k = 0; k < header.allocation_sectors && k < walk.index_filled; ++k) {
        const int64_t table_sector = walk.index[k];
        if (table_sector >= 0 && static_cast<uint64_t>(table_sector) < table_entries) {
            reached[static_cast<uint64_t>(table_sector)] = true;
            highest = std::max(highest, table_sector);
        }
    }
    highest = std::max(highest, walk.mark_chain(header.first_mini_allocation, header.mini_allocation_sectors, reached));

    struct stream {
        int64_t start;
        uint64_t sectors;
    };
    std::vector<stream> streams;
    std::optional<int64_t> d = header.first_directory;
    while (d && *d >= 0 && static_cast<uint64_t>(*d) < table_entries && !reached[static_cast<uint64_t>(*d)]) {
        reached[static_cast<uint64_t>(*d)] = true;
        highest = std::max(highest, *d);
        sector_bytes sector;
        if (!walk.read_sector(*d, sector))
            break;
        for (uint64_t base = 0; base < sector_size; base += 128) {
            const int8_t type = static_cast<int8_t>(sector[base + 66]);
            const uint32_t size = sector_le32(sector, base + 120);
            // Small streams live in the mini stream, which the root entry's chain holds.
            const bool in_sectors = type == 5 || (type == 2 && size >= header.mini_cutoff);
            if (in_sectors && size > 0)
                streams.push_back({static_cast<int32_t>(sector_le32(sector, base + 116)),
                                   std::min(table_entries, round_up(size, sector_size) / sector_size)});
        }
        d = walk.link(*d, table_entries);
    }
    for (const stream& s : streams)
        highest = std::max(highest, walk.mark_chain(s.start, s.sectors, reached));
    return highest;
}

} // namespace

extract_result extract_ole(const extract_call& call)
{
    const uint64_t p = call.p;
    uint64_t skip = call.rest < sector_size ? call.rest : sector_size;

    // The header sector holds the first 109 index entries.
    if (call.rest < sector_size)
        return past_data(call, sector_size, p + skip, "fewer than 512 bytes after the header");
    bool ok = true;
    // The sector sizes first: a signature over zeroed space, a block's worth
    // of them, costs this look alone.
    if (le32(call.buffer, p + 0x1E, &ok) != 0x00060009)
        return miss(call, p + skip, "header check failed");
    const ole_header header = read_header(call.buffer, p, &ok);
    if (!ok || !header.valid())
        return miss(call, p + skip, "header check failed");
    ole_walk walk(call);

    const int64_t first = header.first_directory;
    if (first < 0)
        return miss(call, p + 10, "no directory");
    // Every compound file's directory starts with its root storage: a
    // first look, in place, that turns away a header over zeroed space at
    // once, before the index costs anything.
    if (walk.in_data(first) && byte_at(call.buffer, p + static_cast<uint64_t>(first + 1) * sector_size + 66, &ok) != 5)
        return miss(call, p + static_cast<uint64_t>(first + 1) * sector_size,
                    "the directory does not start with the root storage");
    sector_bytes directory;
    if (!walk.read_sector(first, directory)) {
        walk.give_up(skip, "directory sector outside the data");
        return walk.result;
    }

    if (!read_index(walk, header, &skip))
        return walk.result;
    skip = static_cast<uint64_t>(first + 1) * sector_size;

    uint64_t chain = 0;
    if (!measure_directory(walk, first, skip, &chain) || !read_directory(walk, first, chain, skip))
        return walk.result;

    // Every compound file's directory starts with its root storage.
    if (walk.record_count == 0 || walk.records[0].type != 5)
        return miss(call, p + skip, "the directory does not start with the root storage");
    const char* kind = nullptr;
    for (uint64_t i = 0; i < walk.record_count; ++i) {
        const ole_record& record = walk.records[i];
        if (record.name[0] == '@')
            return miss(call, p + skip, "directory name starts with @");
        if (record.type == 2 && !kind)
            kind = classify(record.name);
    }

    // The file ends with the last sector a chain of it reaches, and never
    // before a sector its header or directory was read from.
    std::optional<int64_t> last = reached_sector(walk, header);
    if (!last)
        return miss(call, p + skip, "no memory for the allocation marks");
    const int64_t reached = std::max(*last, static_cast<int64_t>(walk.highest) - 1);
    uint64_t length = static_cast<uint64_t>(reached + 2) * sector_size;
    if (length > call.rest) {
        if (wants_second_chance(call, length))
            return miss(call, no_resume, "compound file runs past the data");
        // Cut off by the source's end, it keeps its length: the copy marks
        // it as cut short. Cut off by the maximum size, it ends there.
        if (!data_ends_source(call))
            length = call.rest;
    }
    // The search resumes at the highest sector read when that lies in the file.
    const int64_t highest = static_cast<int64_t>(walk.highest);
    int64_t m = header.first_mini_allocation;
    if (highest + 5 > header.first_mini_allocation && highest > 0)
        m = highest + 5;
    const int64_t behind = m * 512 - 2560;
    const uint64_t resume = behind > 0 && static_cast<uint64_t>(behind) < length ? p + static_cast<uint64_t>(behind)
                                                                                 : p + length;

    // A file of no known kind is the ole row's alone: left unnamed, each of
    // the doc, xls and ppt rows would take it as its own as well.
    extract_result result = found(p, length, resume, kind ? kind : "ole");
    // Its header, tables and directory are its own; the streams' sectors
    // past the last of them only its table names, and another file found
    // starting there has overwritten them.
    result.find->vouched = (walk.highest + 1) * sector_size;
    return result;
}
