// Mounted file systems, as the kernel lists them for this process.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct mount_entry {
    int id = 0;               // the kernel's mount id
    dev_t device = 0;         // the st_dev of files inside the mount
    std::string root;         // the mounted directory of the file system ("/" for a whole one)
    std::string mount_point;
    std::string fs_type;      // "ext4", "vfat", ...
    std::string source;       // "/dev/sda1", or a name such as "tmpfs"
    std::string super_options;  // the file system's own options, as listed (values still escaped)
};

// The entries of /proc/self/mountinfo in mount order; empty when unreadable.
std::vector<mount_entry> read_mounts();
// Parses mountinfo text (the format of /proc/self/mountinfo).
std::vector<mount_entry> parse_mountinfo(const std::string& text);

// Where `device` is mounted: the first mount of the whole file system, else
// its first mount of any directory; none when it is not mounted.
const mount_entry* mount_of_device(const std::vector<mount_entry>& mounts, dev_t device);

// The mount that holds `path` (absolute, existing, without symbolic links):
// the one the kernel names for it, else the latest mount on the longest
// mount point above it; none when no entry covers it.
const mount_entry* mount_holding(const std::vector<mount_entry>& mounts, const std::string& path);

// The value of `key` in a mount's option list ("upperdir" in
// "rw,lowerdir=/a,upperdir=/b"), unescaped; empty when it is not there.
std::string mount_option(const std::string& options, const std::string& key);

// File systems whose files live in memory (tmpfs), and ones served over a
// network (nfs, cifs, sshfs): neither is on a local drive.
bool memory_file_system(const std::string& fs_type);
bool network_file_system(const std::string& fs_type);

// Bytes the calling user may still write below `path`; 0 when unknown.
uint64_t free_bytes_for_caller(const std::string& path);
