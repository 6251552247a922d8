// A compound document's creation time: the stream "\005SummaryInformation"
// of the compound file (MS-CFB: header, FAT and DIFAT, directory entries,
// the mini stream for streams under 4096 bytes), a property set (MS-OLEPS)
// of the summary-information format, whose property 0x0C
// (PIDSI_CREATE_DTM) is a FILETIME: 100-ns steps since 1601-01-01 UTC.
//
// Only the sectors on the way are read: the header, the FAT sectors the
// chains pass through, the directory up to the entry, the stream itself.
// Every chain is cut off after as many steps as the file has sectors, so
// a chain that loops ends, and the links followed in all are bounded.
#include <cstring>
#include <map>

#include "engine/byte_view.h"
#include "inspect/details_formats.h"

namespace {

const uint32_t end_of_chain = 0xFFFFFFFE;
const uint32_t max_regular_sector = 0xFFFFFFFA;
const uint64_t max_stream = 64 * 1024;  // a summary stream holds a few hundred bytes
const uint32_t max_directory_entries = 8192;
const uint32_t pid_create_time = 0x0C;
const uint16_t vt_filetime = 0x40;
// Seconds from 1601-01-01 to 1970-01-01.
const int64_t seconds_1601_to_1970 = 11644473600LL;
// {F29F85E0-4FF9-1068-AB91-08002B27B3D9}, as stored.
const uint8_t summary_format[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                    0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

class compound_file {
public:
    explicit compound_file(budget_reader& reader) : reader_(reader) {}

    bool open()
    {
        if (!reader_.read(0, 512, &header_))
            return false;
        byte_view h{header_.data(), header_.size(), 0, nullptr};
        bool ok = true;
        const uint16_t shift = le16(h, 0x1E, &ok);
        if (le16(h, 0x1C, &ok) != 0xFFFE || (shift != 9 && shift != 12) || le16(h, 0x20, &ok) != 6 || !ok)
            return false;
        sector_size_ = 1u << shift;
        directory_start_ = le32(h, 0x30, &ok);
        mini_cutoff_ = le32(h, 0x38, &ok);
        mini_fat_start_ = le32(h, 0x3C, &ok);
        difat_start_ = le32(h, 0x44, &ok);
        sectors_ = static_cast<uint32_t>(std::min<uint64_t>(reader_.length() / sector_size_, max_regular_sector));
        return ok;
    }

    // The stream of the directory entry named `name` (UTF-16 in the file).
    bool read_stream(const char16_t* name, std::vector<uint8_t>* stream)
    {
        std::vector<uint8_t> root, entry;
        if (!directory_entry(0, &root) || root[0x42] != 5)
            return false;
        bool found = false;
        for (uint32_t index = 1; index < max_directory_entries && !found; ++index) {
            if (!directory_entry(index, &entry))
                return false;
            found = entry[0x42] == 2 && name_is(entry, name);
        }
        if (!found)
            return false;
        byte_view e{entry.data(), entry.size(), 0, nullptr};
        bool ok = true;
        const uint32_t start = le32(e, 0x74, &ok);
        const uint64_t size = std::min<uint64_t>(le32(e, 0x78, &ok), max_stream);
        if (size >= mini_cutoff_)
            return read_chain(start, size, stream);
        // A small stream lives in the mini stream, which is the root entry's
        // stream, in 64-byte mini sectors chained by the mini FAT.
        byte_view r{root.data(), root.size(), 0, nullptr};
        const uint32_t mini_stream_start = le32(r, 0x74, &ok);
        stream->clear();
        uint32_t mini = start;
        for (uint32_t step = 0; stream->size() < size; ++step) {
            if (mini > max_regular_sector || step > sectors_ * (sector_size_ / 64))
                return false;
            std::vector<uint8_t> piece;
            const uint64_t at_in_mini = uint64_t{mini} * 64;
            uint32_t sector = 0;
            if (!chain_step(mini_stream_start, at_in_mini / sector_size_, &sector) ||
                !reader_.read(sector_offset(sector) + at_in_mini % sector_size_, 64, &piece))
                return false;
            stream->insert(stream->end(), piece.begin(), piece.end());
            if (!fat_next(mini_fat_start_, mini, &mini, true))
                return false;
        }
        stream->resize(size);
        return true;
    }

private:
    uint64_t sector_offset(uint32_t sector) const { return (uint64_t{sector} + 1) * sector_size_; }

    bool name_is(const std::vector<uint8_t>& entry, const char16_t* name) const
    {
        size_t length = 0;
        while (name[length])
            ++length;
        const uint16_t bytes = static_cast<uint16_t>(entry[0x40] | entry[0x41] << 8);
        if (bytes != (length + 1) * 2)
            return false;
        for (size_t i = 0; i < length; ++i) {
            if ((entry[i * 2] | entry[i * 2 + 1] << 8) != name[i])
                return false;
        }
        return true;
    }

    // The FAT sector that holds the entry of `sector`.
    bool fat_sector(uint32_t index, uint32_t* sector)
    {
        bool ok = true;
        if (index < 109) {
            *sector = le32(byte_view{header_.data(), header_.size(), 0, nullptr}, 0x4C + uint64_t{index} * 4, &ok);
            return ok && *sector <= max_regular_sector;
        }
        // Further FAT sectors are listed in the DIFAT sectors' chain, each
        // holding a sector's worth of numbers, the last one the next link.
        const uint32_t per_sector = sector_size_ / 4 - 1;
        uint32_t difat = difat_start_;
        index -= 109;
        for (uint32_t step = 0; index >= per_sector; ++step, index -= per_sector) {
            if (step > sectors_ || !u32_at(sector_offset(difat) + uint64_t{per_sector} * 4, &difat))
                return false;
        }
        return difat <= max_regular_sector && u32_at(sector_offset(difat) + uint64_t{index} * 4, sector) &&
               *sector <= max_regular_sector;
    }

    // The link after `sector` in the FAT, or in the mini FAT (whose own
    // sectors are chained from `mini_fat`).
    bool fat_next(uint32_t mini_fat, uint32_t sector, uint32_t* next, bool mini)
    {
        const uint32_t per_sector = sector_size_ / 4;
        uint32_t holder = 0;
        if (mini) {
            if (!chain_step(mini_fat, sector / per_sector, &holder))
                return false;
        } else if (!fat_sector(sector / per_sector, &holder)) {
            return false;
        }
        return u32_at(sector_offset(holder) + uint64_t{sector % per_sector} * 4, next);
    }

    // The `steps`-th sector of the chain that starts at `start`.
    bool chain_step(uint32_t start, uint64_t steps, uint32_t* sector)
    {
        if (steps > sectors_)
            return false;
        uint32_t at = start;
        for (uint64_t i = 0; i < steps; ++i) {
            if (--steps_left_ < 0 || at > max_regular_sector || !fat_next(0, at, &at, false))
                return false;
        }
        *sector = at;
        return at <= max_regular_sector;
    }

    bool read_chain(uint32_t start, uint64_t size, std::vector<uint8_t>* stream)
    {
        stream->clear();
        uint32_t sector = start;
        for (uint32_t step = 0; stream->size() < size; ++step) {
            std::vector<uint8_t> piece;
            if (sector > max_regular_sector || step > sectors_ || !reader_.read(sector_offset(sector), sector_size_, &piece))
                return false;
            stream->insert(stream->end(), piece.begin(), piece.end());
            if (!fat_next(0, sector, &sector, false))
                return false;
        }
        stream->resize(size);
        return true;
    }

    bool directory_entry(uint32_t index, std::vector<uint8_t>* entry)
    {
        const uint32_t per_sector = sector_size_ / 128;
        uint32_t sector = 0;
        return chain_step(directory_start_, index / per_sector, &sector) &&
               reader_.read(sector_offset(sector) + uint64_t{index % per_sector} * 128, 128, entry);
    }

    bool u32_at(uint64_t offset, uint32_t* value)
    {
        // FAT sectors are read again and again along a chain: keep them.
        const uint64_t sector_start = offset / sector_size_ * sector_size_;
        auto cached = cache_.find(sector_start);
        if (cached == cache_.end()) {
            std::vector<uint8_t> bytes;
            if (cache_.size() > 256 || !reader_.read(sector_start, sector_size_, &bytes))
                return false;
            cached = cache_.emplace(sector_start, std::move(bytes)).first;
        }
        bool ok = true;
        *value = le32(byte_view{cached->second.data(), cached->second.size(), 0, nullptr}, offset - sector_start, &ok);
        return ok;
    }

    budget_reader& reader_;
    std::vector<uint8_t> header_;
    std::map<uint64_t, std::vector<uint8_t>> cache_;
    uint32_t sector_size_ = 512;
    uint32_t sectors_ = 0;
    uint32_t directory_start_ = end_of_chain;
    uint32_t mini_cutoff_ = 4096;
    uint32_t mini_fat_start_ = end_of_chain;
    uint32_t difat_start_ = end_of_chain;
    // Links followed in all: walks that start over from a chain's head must
    // not add up to millions on a hostile file.
    int64_t steps_left_ = 200000;
};

// PIDSI_CREATE_DTM of a summary-information property set stream.
std::optional<calendar_time> creation_time(const std::vector<uint8_t>& stream)
{
    byte_view v{stream.data(), stream.size(), 0, nullptr};
    bool ok = true;
    if (le16(v, 0, &ok) != 0xFFFE || le32(v, 24, &ok) < 1 || !v.has(28, 16) ||
        std::memcmp(stream.data() + 28, summary_format, 16) != 0)
        return std::nullopt;
    const uint32_t set = le32(v, 44, &ok);
    const uint32_t properties = le32(v, uint64_t{set} + 4, &ok);
    if (!ok || properties > 1024)
        return std::nullopt;
    for (uint32_t i = 0; i < properties; ++i) {
        const uint64_t pair = uint64_t{set} + 8 + uint64_t{i} * 8;
        const uint32_t id = le32(v, pair, &ok);
        const uint64_t value = uint64_t{set} + le32(v, pair + 4, &ok);
        if (!ok)
            return std::nullopt;
        if (id != pid_create_time)
            continue;
        if (le16(v, value, &ok) != vt_filetime)
            return std::nullopt;
        const uint64_t filetime = le64(v, value + 4, &ok);
        if (!ok || filetime == 0)
            return std::nullopt;
        return calendar_from_unix(static_cast<int64_t>(filetime / 10000000) - seconds_1601_to_1970);
    }
    return std::nullopt;
}

} // namespace

void read_compound_details(budget_reader& reader, find_details* details)
{
    compound_file file(reader);
    std::vector<uint8_t> stream;
    if (file.open() && file.read_stream(u"\x0005SummaryInformation", &stream))
        details->date = creation_time(stream);
}
