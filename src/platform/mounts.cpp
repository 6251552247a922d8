/*
 * Reads the kernel's mount table for this process and answers questions about it. parse_mountinfo
 * turns each line into a mount_entry and skips lines it cannot parse. The lookups return pointers
 * into the caller's vector, which must outlive them. Other helpers read a mount's options, sort
 * file system types into memory and network kinds, and ask statvfs for free space.
 */
#include "platform/mounts.h"

#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash: "/mnt/my\040disk" reads "/mnt/my disk",
        // octal 40 being 32. A backslash without three octal digits after it is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool parse_device(const std::string& field, dev_t* device)
{
    unsigned major_number = 0, minor_number = 0;
    char colon = 0;
    std::istringstream in(field);
    // "98:0" gives major 98, minor 0; a field without a colon between the two numbers is refused.
    if (!(in >> major_number >> colon >> minor_number) || colon != ':')
        return false;
    *device = makedev(major_number, minor_number);
    return true;
}

// "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
bool parse_line(const std::string& line, mount_entry* entry)
{
    std::istringstream in(line);
    std::string id, parent, device, root, mount_point, options, field;
    if (!(in >> id >> parent >> device >> root >> mount_point >> options))
        return false;
    // The number of optional fields varies, so they are skipped up to the lone "-". A line that
    // runs out first leaves field unequal to "-" and is refused.
    while (in >> field && field != "-") {
        // optional fields, up to the separator
    }
    std::string fs_type, source, super_options;
    if (field != "-" || !(in >> fs_type >> source))
        return false;
    in >> super_options;
    if (!parse_device(device, &entry->device))
        return false;
    entry->id = std::atoi(id.c_str());
    entry->root = unescape(root);
    entry->mount_point = unescape(mount_point);
    entry->fs_type = unescape(fs_type);
    entry->source = unescape(source);
    entry->super_options = super_options;  // split first: an escaped comma belongs to a value
    return true;
}

} // namespace

std::vector<mount_entry> parse_mountinfo(const std::string& text)
{
    std::vector<mount_entry> mounts;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        mount_entry entry;
        // A line that does not parse costs only its own entry, not the whole table.
        if (parse_line(line, &entry))
            mounts.push_back(entry);
    }
    return mounts;
}

std::vector<mount_entry> read_mounts()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return parse_mountinfo(text.str());
}

const mount_entry* mount_of_device(const std::vector<mount_entry>& mounts, dev_t device)
{
    const mount_entry* any = nullptr;
    for (const mount_entry& entry : mounts) {
        if (entry.device != device)
            continue;
        // A root of "/" means the whole file system, which wins over mounts of a subdirectory.
        // Example: root /data mounted at /srv, then root / at /mnt, gives the /mnt entry.
        if (entry.root == "/")
            return &entry;
        if (!any)
            any = &entry;
    }
    return any;
}

const mount_entry* mount_holding(const std::vector<mount_entry>& mounts, const std::string& path)
{
    struct statx info {};
    // The mask is checked because a kernel that does not know STATX_MNT_ID can succeed without
    // filling it in.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &info) == 0 && (info.stx_mask & STATX_MNT_ID)) {
        for (const mount_entry& entry : mounts) {
            if (static_cast<uint64_t>(entry.id) == info.stx_mnt_id)
                return &entry;
        }
    }
    // Older kernels: the mount point nearest above the path; of two on the
    // same point the later one hides the earlier.
    const mount_entry* best = nullptr;
    for (const mount_entry& entry : mounts) {
        const std::string& point = entry.mount_point;
        // "/" is tested on its own because "/" plus "/" would be "//". The trailing slash keeps
        // "/mnt" from covering "/mnt2/x", which falls to "/".
        bool above = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        if (above && (!best || point.size() >= best->mount_point.size()))
            best = &entry;
    }
    return best;
}

std::string mount_option(const std::string& options, const std::string& key)
{
    std::istringstream in(options);
    std::string option;
    while (std::getline(in, option, ',')) {
        // Only "key=" at the start of an option matches, so key "upper" misses "upperdir=/b", and
        // the first match wins.
        if (option.rfind(key + "=", 0) == 0)
            return unescape(option.substr(key.size() + 1));
    }
    return {};
}

bool memory_file_system(const std::string& fs_type)
{
    static const char* const kinds[] = {"tmpfs", "ramfs", "devtmpfs", "hugetlbfs"};
    return std::find(std::begin(kinds), std::end(kinds), fs_type) != std::end(kinds);
}

bool network_file_system(const std::string& fs_type)
{
    static const char* const kinds[] = {"nfs",       "nfs4",         "cifs",          "smb3",       "smbfs",
                                        "ncpfs",     "9p",           "ceph",          "glusterfs",  "afs",
                                        "virtiofs",  "fuse.sshfs",   "fuse.glusterfs", "fuse.rclone", "fuse.s3fs",
                                        "fuse.davfs", "davfs"};
    // Whole type names are compared, so a subtype such as "fuse.sshfs" counts only when listed in
    // full.
    return std::find(std::begin(kinds), std::end(kinds), fs_type) != std::end(kinds);
}

uint64_t free_bytes_for_caller(const std::string& path)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return 0;
    // f_bavail counts the blocks left to unprivileged users, without any reserve, and f_frsize is
    // their size: 1000 blocks of 4096 bytes give 4,096,000.
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}
