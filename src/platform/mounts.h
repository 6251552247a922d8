// Mounted file systems, as the kernel lists them for this process.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct mount_entry {
    dev_t device = 0;         // the st_dev of files inside the mount
    std::string root;         // the mounted directory of the file system ("/" for a whole one)
    std::string mount_point;
    std::string fs_type;      // "ext4", "vfat", ...
    std::string source;       // "/dev/sda1", or a name such as "tmpfs"
};

// The entries of /proc/self/mountinfo in mount order; empty when unreadable.
std::vector<mount_entry> read_mounts();
// Parses mountinfo text (the format of /proc/self/mountinfo).
std::vector<mount_entry> parse_mountinfo(const std::string& text);

// Where `device` is mounted: the first mount of the whole file system, else
// its first mount of any directory; none when it is not mounted.
const mount_entry* mount_of_device(const std::vector<mount_entry>& mounts, dev_t device);

// Bytes the calling user may still write below `path`; 0 when unknown.
uint64_t free_bytes_for_caller(const std::string& path);
