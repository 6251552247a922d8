/*
 * Works out where a source's clusters start, either from its boot block or from the offsets of its
 * finds. grid_from_file_system reads the first 2048 bytes and recognises the file system by its
 * signatures. It then passes the block to a parser that checks the block's fields and returns the
 * cluster size and the phase. Any failed check gives the empty grid, with size 0. grid_from_finds
 * instead looks for a power-of-two size and remainder that the finds agree on. up and down round
 * offsets onto whichever grid results.
 */
#include "rebuild/cluster_grid.h"

#include <cstring>
#include <map>

namespace {

uint32_t le16(const uint8_t* b) { return b[0] | b[1] << 8; }
// The cast keeps the high half's shift in unsigned 32 bits.
uint32_t le32(const uint8_t* b) { return le16(b) | static_cast<uint32_t>(le16(b + 2)) << 16; }

bool power_of_two(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

cluster_grid fat_grid(const uint8_t* boot)
{
    const uint32_t sector = le16(boot + 11);
    const uint32_t per_cluster = boot[13];
    const uint32_t reserved = le16(boot + 14);
    const uint32_t fats = boot[16];
    const uint32_t root_entries = le16(boot + 17);
    const uint32_t fat_sectors = le16(boot + 22) != 0 ? le16(boot + 22) : le32(boot + 36);
    if (!power_of_two(sector) || sector < 512 || sector > 4096 || !power_of_two(per_cluster) || fats == 0 ||
        reserved == 0)
        return {};
    // Root entries are 32 bytes each, rounded up to whole sectors: 512 entries on 512-byte sectors
    // take 32 sectors.
    const uint64_t root_sectors = (root_entries * 32ull + sector - 1) / sector;
    const uint64_t data_start = (reserved + static_cast<uint64_t>(fats) * fat_sectors + root_sectors) * sector;
    const uint64_t size = static_cast<uint64_t>(sector) * per_cluster;
    // Phase is where the data area falls within a cluster: data at 17408 with 4096-byte clusters
    // gives phase 1024.
    return {size, data_start % size};
}

cluster_grid exfat_grid(const uint8_t* boot)
{
    const uint32_t sector_shift = boot[108];
    const uint32_t cluster_shift = boot[109];
    // Capping cluster_shift at 25 - sector_shift keeps a cluster at 2^25 bytes or less.
    if (sector_shift < 9 || sector_shift > 12 || cluster_shift > 25 - sector_shift)
        return {};
    const uint64_t sector = 1ull << sector_shift;
    const uint64_t size = sector << cluster_shift;
    return {size, le32(boot + 88) * sector % size};
}

cluster_grid ntfs_grid(const uint8_t* boot)
{
    const uint32_t sector = le16(boot + 11);
    const uint32_t per_cluster = boot[13];
    if (!power_of_two(sector) || sector < 512 || sector > 4096 || !power_of_two(per_cluster))
        return {};
    return {static_cast<uint64_t>(sector) * per_cluster, 0};
}

} // namespace

uint64_t cluster_grid::up(uint64_t at) const
{
    // Offsets at or before phase round up to phase itself.
    if (size == 0 || at <= phase)
        return phase;
    // Example: phase 1024, size 4096, at 5000 gives 1024 + 4096 = 5120.
    return phase + (at - phase + size - 1) / size * size;
}

uint64_t cluster_grid::down(uint64_t at) const
{
    // No cluster start lies before phase, so down returns 0 there.
    if (size == 0 || at <= phase)
        return at < phase ? 0 : phase;
    return phase + (at - phase) / size * size;
}

cluster_grid grid_from_file_system(find_content& source)
{
    uint8_t boot[2048] = {};
    // A source shorter than 2048 bytes gives no grid.
    if (source.read(0, boot, sizeof boot) != sizeof boot)
        return {};
    // ext2/3/4: the superblock at 1024, the block size as a power of two.
    if (le16(boot + 1024 + 56) == 0xEF53 && le32(boot + 1024 + 24) <= 6)
        return {1024ull << le32(boot + 1024 + 24), 0};
    if (boot[510] != 0x55 || boot[511] != 0xAA)
        return {};
    if (std::memcmp(boot + 3, "EXFAT   ", 8) == 0)
        return exfat_grid(boot);
    if (std::memcmp(boot + 3, "NTFS    ", 8) == 0)
        return ntfs_grid(boot);
    if (std::memcmp(boot + 82, "FAT32   ", 8) == 0 || std::memcmp(boot + 54, "FAT1", 4) == 0)
        return fat_grid(boot);
    return {};
}

cluster_grid grid_from_finds(const std::vector<extent>& finds)
{
    if (finds.size() < 8)
        return {};
    // Sizes are tried from large to small, so the largest size the finds agree on wins.
    for (uint64_t size = 64 * 1024; size >= 512; size /= 2) {
        std::map<uint64_t, size_t> phases;
        for (const extent& find : finds)
            ++phases[find.offset % size];
        auto best = phases.begin();
        for (auto it = phases.begin(); it != phases.end(); ++it)
            if (it->second > best->second)
                best = it;
        // The test is done in integers: 9 of 10 finds pass, since 90 >= 90. Because the comparison
        // is strict, ties keep the smallest remainder.
        if (best->second * 10 >= finds.size() * 9)
            return {size, best->first};
    }
    return {};
}
