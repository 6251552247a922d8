/*
 * Walks an MP4/QuickTime find's box headers through `find_content` to read where each chunk of its
 * media should lie, then tests the bytes there. `boxes_in` hops over one level of boxes; `child`
 * and `path` descend from `moov` through a `trak` to its `stbl`; `read_track` turns `stsc`, `stsz`
 * and `stco`/`co64` into chunks with an offset, a total length and a first sample size.
 * `movie_chunks` merges all tracks in file order, `chunk_trouble` judges one chunk, and
 * `check_movie_index` reports the first chunk that fails. Every walk and table is capped in count
 * or size.
 */
#include "rebuild/movie_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tables longer than this are not read: a four-hour film has some hundred
// thousand chunks.
const uint64_t max_table_entries = 4u << 20;

// Big-endian reads: the bytes 00 00 01 00 give 256.
uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
uint64_t be64(const uint8_t* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); }

struct box {
    // One byte longer than a box type, so the type stays null-terminated and `strcmp` can compare
    // it.
    char type[5] = {};
    uint64_t start = 0;    // its header's first byte
    uint64_t content = 0;  // its content's first byte
    uint64_t end = 0;
};

// The boxes in [from, to), hop by hop: header reads only.
std::vector<box> boxes_in(find_content& bytes, uint64_t from, uint64_t to)
{
    std::vector<box> found;
    uint64_t at = from;
    // At most 4096 boxes per level; the walk also ends where a header's 8 bytes would pass `to`.
    while (at + 8 <= to && found.size() < 4096) {
        uint8_t head[16];
        if (bytes.read(at, head, 16) < 8)
            break;
        box item;
        std::memcpy(item.type, head + 4, 4);
        item.start = at;
        uint64_t size = be32(head);
        item.content = at + 8;
        // A size of 1 means a 64-bit size follows the type, so the header is 16 bytes; a size of 0
        // means the box runs to `to`.
        if (size == 1) {
            size = be64(head + 8);
            item.content = at + 16;
        } else if (size == 0) {
            size = to - at;
        }
        // A size smaller than its own header, or one reaching past `to`, ends the walk. Since
        // every kept size is at least 8, `at` always moves forward.
        if (size < item.content - at || size > to - at)
            break;
        item.end = at + size;
        found.push_back(item);
        at = item.end;
    }
    return found;
}

std::optional<box> child(find_content& bytes, const box& parent, const char* type)
{
    // Only the first box of the type counts; later ones of the same type are ignored.
    for (const box& item : boxes_in(bytes, parent.content, parent.end))
        if (std::strcmp(item.type, type) == 0)
            return item;
    return std::nullopt;
}

std::optional<box> path(find_content& bytes, box at, std::initializer_list<const char*> types)
{
    for (const char* type : types) {
        std::optional<box> next = child(bytes, at, type);
        if (!next)
            return std::nullopt;
        at = *next;
    }
    return at;
}

std::vector<uint8_t> content_of(find_content& bytes, const box& item)
{
    // Bounds a table at the widest entries read (12 bytes, as in `stsc`) for the allowed count;
    // the empty result makes `read_track` give up.
    if (item.end - item.content > (max_table_entries + 4) * 12)
        return {};
    return bytes.read_range(item.content, static_cast<size_t>(item.end - item.content));
}


// The bytes before each unit of an H.264 (avcC) or HEVC (hvcC) sample
// entry, 0 for other codecs.
int unit_length_size(find_content& bytes, const box& stsd)
{
    // The sample description starts with 8 bytes (version, flags and entry count) before its first
    // entry, and only that first entry is looked at.
    const std::vector<box> entries = boxes_in(bytes, stsd.content + 8, stsd.end);
    if (entries.empty())
        return 0;
    const box& entry = entries.front();
    const bool avc = std::strcmp(entry.type, "avc1") == 0 || std::strcmp(entry.type, "avc3") == 0;
    const bool hevc = std::strcmp(entry.type, "hvc1") == 0 || std::strcmp(entry.type, "hev1") == 0;
    if (!avc && !hevc)
        return 0;
    // A visual sample entry's own fields take 78 bytes before its boxes.
    for (const box& inner : boxes_in(bytes, entry.content + 78, entry.end)) {
        const bool config = std::strcmp(inner.type, avc ? "avcC" : "hvcC") == 0;
        uint8_t field = 0;
        // The low two bits of this byte hold the unit length size minus one: for example 0xFF
        // gives 4.
        const uint64_t at = inner.content + (avc ? 4 : 21);
        if (config && at < inner.end && bytes.read(at, &field, 1) == 1)
            return (field & 3) + 1;
    }
    return 0;
}

// One track's chunks.
std::optional<std::vector<movie_chunk>> read_track(find_content& bytes, const box& trak)
{
    std::optional<box> stbl = path(bytes, trak, {"mdia", "minf", "stbl"});
    if (!stbl)
        return std::nullopt;
    std::optional<box> stsc = child(bytes, *stbl, "stsc");
    std::optional<box> stsz = child(bytes, *stbl, "stsz");
    std::optional<box> offsets = child(bytes, *stbl, "stco");
    const bool wide = !offsets;
    if (wide)
        offsets = child(bytes, *stbl, "co64");
    if (!stsc || !stsz || !offsets)
        return std::nullopt;
    const std::vector<uint8_t> to_chunk = content_of(bytes, *stsc);
    const std::vector<uint8_t> sizes = content_of(bytes, *stsz);
    const std::vector<uint8_t> starts = content_of(bytes, *offsets);
    if (to_chunk.size() < 8 || sizes.size() < 12 || starts.size() < 8)
        return std::nullopt;

    // Each table has 8 bytes of version, flags and count before its entries; the declared count is
    // clipped to the entries actually present.
    const uint64_t chunk_count = std::min<uint64_t>(be32(starts.data() + 4), (starts.size() - 8) / (wide ? 8 : 4));
    const uint64_t runs = std::min<uint64_t>(be32(to_chunk.data() + 4), (to_chunk.size() - 8) / 12);
    const uint32_t same_size = be32(sizes.data() + 4);
    const uint64_t sample_count = be32(sizes.data() + 8);
    // With no constant size, the per-sample table must hold every sample it declares, or the track
    // is rejected.
    if (same_size == 0 && sample_count > (sizes.size() - 12) / 4)
        return std::nullopt;
    auto sample_size = [&](uint64_t index) { return same_size ? same_size : be32(sizes.data() + 12 + index * 4); };

    std::optional<box> stsd = child(bytes, *stbl, "stsd");
    const int length_size = stsd ? unit_length_size(bytes, *stsd) : 0;
    std::vector<movie_chunk> result;
    result.reserve(static_cast<size_t>(chunk_count));
    uint64_t sample = 0;
    for (uint64_t run = 0; run < runs; ++run) {
        const uint8_t* entry = to_chunk.data() + 8 + run * 12;
        const uint64_t first = be32(entry);
        const uint64_t per_chunk = be32(entry + 4);
        // A run covers chunks from its first up to the next run's first, and the last run covers
        // everything through `chunk_count`. For example, runs (1, 3 samples) and (4, 2 samples)
        // over 5 chunks give chunks 1–3 three samples each and chunks 4–5 two each.
        const uint64_t last = run + 1 < runs ? be32(entry + 12) : chunk_count + 1;
        // Chunk numbers start at 1, and runs may not go backwards.
        if (first == 0 || last < first)
            return std::nullopt;
        for (uint64_t number = first; number < last && number <= chunk_count; ++number) {
            const uint8_t* start = starts.data() + 8 + (number - 1) * (wide ? 8 : 4);
            movie_chunk piece;
            piece.offset = wide ? be64(start) : be32(start);
            piece.unit_length_size = length_size;
            // Samples are taken in order across chunks; once `sample_count` is used up, later
            // chunks keep a length of 0.
            for (uint64_t i = 0; i < per_chunk && sample < sample_count; ++i, ++sample) {
                if (i == 0)
                    piece.first_sample = sample_size(sample);
                piece.length += sample_size(sample);
            }
            result.push_back(piece);
        }
    }
    return result;
}

// Another file's start where the film's data should be.
bool foreign_header(const uint8_t* b, size_t got)
{
    static const std::array<std::pair<const char*, size_t>, 6> signatures = {{
        {"\xFF\xD8\xFF", 3}, {"\x89PNG", 4}, {"RIFF", 4}, {"GIF8", 4}, {"PK\x03\x04", 4}, {"%PDF", 4}}};
    for (const auto& [magic, length] : signatures)
        if (got >= length && std::memcmp(b, magic, length) == 0)
            return true;
    // An `ftyp` four bytes in marks another MP4-family file.
    return got >= 8 && std::memcmp(b + 4, "ftyp", 4) == 0;
}

// An H.264/HEVC sample is units, each after its length: they must fill it exactly.
bool units_add_up(find_content& bytes, uint64_t offset, uint64_t size, int length_size)
{
    uint64_t at = 0;
    int units = 0;
    while (at < size) {
        uint8_t head[5] = {};
        // Each unit needs its length prefix plus one header byte inside the sample; a prefix is at
        // most 4 bytes, so 5 bytes fit in `head`.
        if (at + static_cast<uint64_t>(length_size) + 1 > size ||
            bytes.read(offset + at, head, static_cast<size_t>(length_size) + 1) != static_cast<size_t>(length_size) + 1)
            return false;
        uint64_t length = 0;
        for (int i = 0; i < length_size; ++i)
            length = length << 8 | head[i];
        const uint8_t unit_header = head[length_size];
        // A zero length, a unit header with its top bit set, or more than 1024 units mark bytes
        // that are not this film's.
        if (length == 0 || (unit_header & 0x80) != 0 || ++units > 1024)
            return false;
        // For example, with a 4-byte prefix and a 10-byte sample, a unit of length 6 ends exactly
        // at 10, so the sample fits.
        at += static_cast<uint64_t>(length_size) + length;
    }
    return at == size;
}

// Where the media data of a film with no `moov` before it ends (perhaps
// past the find's end); none for a film with its index, or no media data.
std::optional<uint64_t> media_without_index(find_content& bytes)
{
    // Hops over top-level boxes from byte 0. A `moov` met before the walk ends means the film has
    // its index. The end of an `mdat` that is not the first box is returned as declared, even when
    // it lies past the find's end.
    uint64_t at = 0;
    for (int boxes = 0; boxes < 4096; ++boxes) {
        uint8_t head[16];
        const size_t got = bytes.read(at, head, sizeof head);
        if (got < 8 || std::memcmp(head + 4, "moov", 4) == 0)
            return std::nullopt;
        uint64_t size = be32(head);
        // A 64-bit size whose bytes were not read stays 1, and the next check then rejects it.
        if (size == 1 && got == sizeof head)
            size = be64(head + 8);
        if (size < 8 || size > UINT64_MAX - at)
            return std::nullopt;
        if (std::memcmp(head + 4, "mdat", 4) == 0 && at != 0)
            return at + size;
        at += size;
    }
    return std::nullopt;
}

} // namespace

std::string chunk_trouble(find_content& bytes, const movie_chunk& piece)
{
    const int length_size = piece.unit_length_size;
    // A chunk reaching past the find tells whether only its start or also its data lies outside.
    if (piece.offset + piece.length > bytes.length())
        return piece.offset >= bytes.length() ? "its index points past its end" : "the file ends inside its data";
    uint8_t head[8] = {};
    const size_t got = bytes.read(piece.offset, head, sizeof head);
    if (foreign_header(head, got))
        return "another file's bytes where its index points";
    // Only the first sample's units are counted, and only when its size is known.
    if (length_size > 0 && piece.first_sample > 0 && !units_add_up(bytes, piece.offset, piece.first_sample, length_size))
        return "its data does not fit its index";
    return {};
}

std::optional<std::vector<movie_chunk>> movie_chunks(find_content& bytes)
{
    std::optional<box> moov;
    for (const box& item : boxes_in(bytes, 0, bytes.length()))
        if (std::strcmp(item.type, "moov") == 0)
            moov = item;
    if (!moov)
        return std::nullopt;
    std::vector<movie_chunk> chunks;
    for (const box& trak : boxes_in(bytes, moov->content, moov->end)) {
        if (std::strcmp(trak.type, "trak") != 0)
            continue;
        std::optional<std::vector<movie_chunk>> track = read_track(bytes, trak);
        // One unreadable track leaves the whole film without an index.
        if (!track)
            return std::nullopt;
        chunks.insert(chunks.end(), track->begin(), track->end());
    }
    if (chunks.empty())
        return std::nullopt;
    // Sorting by offset makes the first failure the earliest in the file, and makes its position
    // the share of chunks before it.
    std::sort(chunks.begin(), chunks.end(), [](const movie_chunk& a, const movie_chunk& b) { return a.offset < b.offset; });
    return chunks;
}

decode_result check_movie_index(find_content& bytes)
{
    decode_result result;
    const std::optional<std::vector<movie_chunk>> chunks = movie_chunks(bytes);
    if (!chunks) {
        // Written index last and cut off in or after its media data:
        // nothing plays without the index.
        if (const std::optional<uint64_t> media_end = media_without_index(bytes)) {
            result.state = decode_state::damaged;
            // For example, media data declared to end at 1000 in a 600-byte find gives damage from
            // 600 and 60%; a find that reaches the end gives 100%.
            result.damaged_from = std::min(*media_end, bytes.length());
            result.percent = static_cast<int>(result.damaged_from * 100 / std::max<uint64_t>(*media_end, 1));
            result.stops = true;
            result.reason = "its index was not found where its media data ends";
            return result;
        }
        result.reason = "no index to check";
        return result;
    }
    for (size_t i = 0; i < chunks->size(); ++i) {
        const movie_chunk& piece = (*chunks)[i];
        const std::string trouble = chunk_trouble(bytes, piece);
        if (trouble.empty())
            continue;
        // For example, failing chunk 3 of 10 has 30% of the chunks before it.
        const int percent = static_cast<int>(i * 100 / chunks->size());
        result.state = decode_state::damaged;
        result.damaged_from = piece.offset;
        result.percent = percent;
        // Damage counts as stopping the film only when the chunk runs past the find's end.
        result.stops = piece.offset + piece.length > bytes.length();
        result.reason = "the film's data breaks at " + std::to_string(percent) + "%: " + trouble;
        return result;
    }
    result.state = decode_state::intact;
    return result;
}
