/*
 * Opens the disk read-only for each question, hands the descriptor to a libblkid probe limited to
 * a byte window, and asks for either the partition list or a superblock's type and label. The
 * probe class ties the descriptor and the probe together, so both are released on every return
 * path. When the open or the probe setup fails, get() is null and both public functions return
 * their default-built result. Partition offsets and sizes arrive in 512-byte sectors and are
 * turned into bytes here.
 */
#include "bridge/disk_probe.h"

#include <blkid/blkid.h>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One probe over an open descriptor, released with it.
class probe {
public:
    probe(const std::string& path, uint64_t offset, uint64_t size)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            return;
        probe_ = blkid_new_probe();
        // A size of 0 lets libblkid take the device from `offset` to its end, which is how
        // probe_partition_table covers the whole disk with (0, 0).
        if (probe_ && blkid_probe_set_device(probe_, fd_, static_cast<blkid_loff_t>(offset),
                                             static_cast<blkid_loff_t>(size)) != 0) {
            // A failed setup leaves probe_ null so get() tells the caller to stop, while fd_ is
            // still closed by the destructor.
            blkid_free_probe(probe_);
            probe_ = nullptr;
        }
    }
    ~probe()
    {
        if (probe_)
            blkid_free_probe(probe_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    probe(const probe&) = delete;
    probe& operator=(const probe&) = delete;

    blkid_probe get() const { return probe_; }

    std::string value(const char* name) const
    {
        const char* data = nullptr;
        size_t length = 0;
        // A name the probe did not find gives an empty string; strnlen keeps a terminating NUL
        // counted in `length` out of the result.
        if (blkid_probe_lookup_value(probe_, name, &data, &length) != 0 || !data)
            return {};
        return std::string(data, strnlen(data, length));
    }

private:
    int fd_ = -1;
    blkid_probe probe_ = nullptr;
};

// Turns libblkid's table type names into partition_table's style numbers: "dos" gives 0, "gpt"
// gives 1, and anything else or null gives 2.
int32_t style_of(const char* type)
{
    if (type && std::strcmp(type, "dos") == 0)
        return 0;
    if (type && std::strcmp(type, "gpt") == 0)
        return 1;
    return 2;
}

} // namespace

partition_table probe_partition_table(const std::string& disk_path)
{
    partition_table table;
    probe disk(disk_path, 0, 0);
    if (!disk.get())
        return table;
    // Only the partition chain runs here; probe_volume does the reverse, so each probe looks for
    // one kind of thing.
    blkid_probe_enable_superblocks(disk.get(), 0);
    blkid_probe_enable_partitions(disk.get(), 1);
    blkid_partlist list = blkid_probe_get_partitions(disk.get());
    blkid_parttable parttable = list ? blkid_partlist_get_table(list) : nullptr;
    if (!parttable)
        return table;
    table.found = true;
    table.style = style_of(blkid_parttable_get_type(parttable));
    int count = blkid_partlist_numof_partitions(list);
    for (int i = 0; i < count; ++i) {
        blkid_partition entry = blkid_partlist_get_partition(list, i);
        if (!entry)
            continue;
        // libblkid counts in 512-byte sectors.
        table_partition partition;
        partition.number = blkid_partition_get_partno(entry);
        partition.start = static_cast<uint64_t>(blkid_partition_get_start(entry)) * 512;
        partition.size = static_cast<uint64_t>(blkid_partition_get_size(entry)) * 512;
        // Zero-sized entries are dropped, so `partitions` may hold fewer entries than `count`.
        if (partition.size > 0)
            table.partitions.push_back(partition);
    }
    return table;
}

volume_info probe_volume(const std::string& disk_path, uint64_t offset, uint64_t size)
{
    volume_info info;
    probe volume(disk_path, offset, size);
    if (!volume.get())
        return info;
    blkid_probe_enable_partitions(volume.get(), 0);
    blkid_probe_enable_superblocks(volume.get(), 1);
    blkid_probe_set_superblocks_flags(volume.get(), BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
    // A nonzero result (nothing found, conflicting signatures or an error) leaves `type` empty,
    // which callers read as no file system.
    if (blkid_do_safeprobe(volume.get()) != 0)
        return info;
    info.type = volume.value("TYPE");
    info.label = volume.value("LABEL");
    return info;
}
