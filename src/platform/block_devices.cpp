/*
 * Reads Linux sysfs to list block disks and their partitions, to map device numbers to disk names,
 * and to trace which disks a write to a path reaches. Small sysfs files are read through helpers
 * that return empty or 0 on failure, so absent attributes fall through to defaults. path_walk
 * follows a path through its mount to devices, device-mapper and RAID slaves, loop backing files,
 * overlay upper folders and btrfs member devices. It accumulates disks and backing-file identities
 * in one path_disks. Any step it cannot follow marks the result unknown, and disks_holding_path
 * then clears the lists.
 */
#include "platform/block_devices.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/mounts.h"

namespace {

// Ends in a slash so kernel names can be appended directly.
const std::string sys_block = "/sys/block/";
// Stacked devices (a loop file on a mapped volume on a RAID...) end somewhere;
// a cycle in a broken setup must not recurse for ever.
const int max_stack_depth = 8;

std::string trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A missing or unreadable file yields an empty string, which callers take as "absent".
std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trim(text);
}

// Empty or non-numeric text gives 0. strtoull stops at the first non-digit.
uint64_t read_number(const std::string& path)
{
    std::string text = read_text(path);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

// sysfs dev files hold "major:minor". device is left untouched on failure.
bool read_device_number(const std::string& path, dev_t* device)
{
    std::string text = read_text(path);
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &major_number, &minor_number) != 2)
        return false;
    *device = makedev(major_number, minor_number);
    return true;
}

// Entries come in readdir order, unsorted.
std::vector<std::string> list_folder(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string base_name(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/sys/block/sda" gives "/sys/block". "/x", or a name without a slash, gives "/".
std::string parent_folder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Empty when the path cannot be resolved, for example when it does not exist.
std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string{};
}

// sda < sdb < sdaa, loop2 < loop10: digit runs compare by value.
bool natural_less(const std::string& a, const std::string& b)
{
    // "loop2" against "loop10": the letters match, then 2 < 10, so true. Leading zeros compare by
    // value, so "01" equals "1".
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i_end = a.find_first_not_of("0123456789", i);
            size_t j_end = b.find_first_not_of("0123456789", j);
            unsigned long long x = std::strtoull(a.substr(i, i_end - i).c_str(), nullptr, 10);
            unsigned long long y = std::strtoull(b.substr(j, j_end - j).c_str(), nullptr, 10);
            if (x != y)
                return x < y;
            i = i_end == std::string::npos ? a.size() : i_end;
            j = j_end == std::string::npos ? b.size() : j_end;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    // When one name runs out, the shorter remainder sorts first: "sda" before "sda1".
    return a.size() - i < b.size() - j;
}

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Checked in this order. Any name starting with "sr" counts as an optical drive.
std::string plain_description(const std::string& name)
{
    const char* kind = "Disk";
    if (starts_with(name, "vd") || starts_with(name, "xvd"))
        kind = "Virtual disk";
    else if (starts_with(name, "nvme"))
        kind = "NVMe disk";
    else if (starts_with(name, "mmcblk"))
        kind = "Memory card";
    else if (starts_with(name, "sr"))
        kind = "Optical drive";
    else if (starts_with(name, "md"))
        kind = "RAID volume";
    return std::string(kind) + " " + name;
}

// Preference order: the loop backing file's name, then vendor and model, then a memory card's
// name, then the mapped device's name, then a description built from the kernel name.
std::string friendly_name(const std::string& name)
{
    const std::string dir = sys_block + name;
    std::string backing = read_text(dir + "/loop/backing_file");
    if (!backing.empty())
        return base_name(backing);
    std::string model = read_text(dir + "/device/model");
    if (!model.empty()) {
        // SATA disks all say "ATA"; it tells the user nothing.
        std::string vendor = read_text(dir + "/device/vendor");
        return vendor.empty() || vendor == "ATA" ? model : vendor + " " + model;
    }
    std::string card = read_text(dir + "/device/name");
    if (!card.empty())
        return card;
    std::string mapped = read_text(dir + "/dm/name");
    if (!mapped.empty())
        return mapped;
    return plain_description(name);
}

// Skips RAM disks, loop devices with no backing file, and devices of size 0, such as an empty card
// reader.
bool worth_listing(const std::string& name)
{
    if (starts_with(name, "ram") || starts_with(name, "zram"))
        return false;
    if (starts_with(name, "loop") && read_text(sys_block + name + "/loop/backing_file").empty())
        return false;
    return read_number(sys_block + name + "/size") > 0;
}

// Partitions are the subfolders holding a "partition" file. They are returned sorted by that
// number.
std::vector<block_partition> kernel_partitions(const std::string& disk)
{
    std::vector<block_partition> partitions;
    for (const std::string& entry : list_folder(sys_block + disk)) {
        const std::string dir = sys_block + disk + "/" + entry;
        if (!exists(dir + "/partition"))
            continue;
        block_partition partition;
        partition.name = entry;
        partition.number = static_cast<int>(read_number(dir + "/partition"));
        // sysfs counts in 512-byte units whatever the sector size.
        partition.start = read_number(dir + "/start") * 512;
        partition.size = read_number(dir + "/size") * 512;
        read_device_number(dir + "/dev", &partition.device);
        partitions.push_back(partition);
    }
    std::sort(partitions.begin(), partitions.end(),
              [](const block_partition& a, const block_partition& b) { return a.number < b.number; });
    return partitions;
}

// The sysfs folder of the whole disk `device` belongs to; empty when none.
std::string disk_folder(dev_t device)
{
    // /sys/dev/block/M:m is a link. Resolving it gives the device's own folder in the device tree.
    std::string dir = real_path("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                std::to_string(minor(device)));
    if (dir.empty())
        return {};
    // A partition's folder lies inside its disk's folder.
    return exists(dir + "/partition") ? parent_folder(dir) : dir;
}

void add_unique(std::vector<dev_t>& list, dev_t device)
{
    if (std::find(list.begin(), list.end(), device) == list.end())
        list.push_back(device);
}

// The disks below `device`, through device mapping and RAID (sysfs slaves/),
// without looking through loop devices.
bool collect_disks(dev_t device, int depth, std::vector<dev_t>& disks)
{
    // Going past the depth cap returns false, which callers treat as unknown.
    std::string dir = depth > max_stack_depth ? std::string{} : disk_folder(device);
    if (dir.empty())
        return false;
    dev_t disk = 0;
    // Every level is recorded, so mapped and RAID volumes appear alongside the disks under them.
    if (read_device_number(dir + "/dev", &disk))
        add_unique(disks, disk);
    // Any slave that cannot be followed fails the whole collection, leaving no partial answer to
    // mislead callers.
    for (const std::string& slave : list_folder(dir + "/slaves")) {
        dev_t below = 0;
        if (!read_device_number("/sys/class/block/" + slave + "/dev", &below) ||
            !collect_disks(below, depth + 1, disks))
            return false;
    }
    return true;
}

// Makes a relative path absolute from the working directory, then climbs to the first ancestor
// that exists. "/mnt/usb/new/dir" not yet made gives "/mnt/usb". Empty when nothing can be
// stat'ed.
std::string nearest_existing(std::string path)
{
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        path = std::string(cwd) + "/" + path;
    }
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0) {
        if (path == "/")
            return {};
        path = parent_folder(path);
    }
    return path;
}

// A loop device's backing file that was deleted is still shown, marked so.
std::string without_deleted_mark(std::string file)
{
    // The kernel appends this suffix to a deleted backing file. "/img/a.img (deleted)" becomes
    // "/img/a.img". A name that is only the suffix is kept as it is.
    const std::string deleted = " (deleted)";
    if (file.size() > deleted.size() && file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
        file.erase(file.size() - deleted.size());
    return file;
}

// Follows a write at a path down to the disks under it. Anything it cannot
// follow makes the answer unknown: a folder wrongly taken to be elsewhere
// could have recovered files written over the very files being rescued.
class path_walk {
public:
    // The caller sets known to true before walk_path. files holds the device and inode of each
    // loop backing file reached.
    path_disks result;

    void walk_path(const std::string& path, int depth)
    {
        // Once the result is unknown, walking further cannot change it.
        if (!result.known)
            return;
        if (depth > max_stack_depth)
            return unknown("its drives are stacked deeper than " + std::to_string(max_stack_depth) + " levels");
        // The path may name a folder not yet made, so its nearest existing ancestor is used.
        std::string existing = nearest_existing(path);
        std::string resolved = existing.empty() ? std::string{} : real_path(existing);
        struct stat st {};
        if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0)
            return unknown("no part of " + path + " can be looked at");
        const mount_entry* mount = mount_holding(mounts(), resolved);
        if (!mount)
            return unknown("no mounted file system holds " + resolved);
        const std::string& type = mount->fs_type;
        // These write to no local disk, so they add nothing and the result stays known.
        if (memory_file_system(type) || network_file_system(type))
            return;
        if (type == "overlay")
            return walk_overlay(*mount, depth);
        if (type == "btrfs")
            return walk_btrfs(*mount, resolved, depth);
        // When st_dev is a device sysfs lists, it is walked directly. Otherwise the mount's source
        // is used, if that is a block device node.
        if (!disk_folder(st.st_dev).empty())
            return walk_device(st.st_dev, depth);
        struct stat source {};
        if (::stat(mount->source.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
            return walk_device(source.st_rdev, depth);
        unknown("the " + type + " file system at " + mount->mount_point + " names no drive");
    }

private:
    std::vector<mount_entry> mounts_;
    bool mounts_read_ = false;

    // The mount table is read once per walk, however many paths it visits.
    const std::vector<mount_entry>& mounts()
    {
        if (!mounts_read_)
            mounts_ = read_mounts();
        mounts_read_ = true;
        return mounts_;
    }

    // Only the first reason is kept.
    void unknown(const std::string& why)
    {
        if (result.known)
            result.reason = why;
        result.known = false;
    }

    // A block device, the disks below it, and for a loop device the file it
    // writes into.
    void walk_device(dev_t device, int depth)
    {
        std::vector<dev_t> below;
        // Passing depth on makes loop-over-loop stacking count toward the same cap.
        if (!collect_disks(device, depth, below))
            return unknown("device " + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                           " is not one the kernel lists");
        for (dev_t disk : below) {
            add_unique(result.disks, disk);
            // The "loop" folder exists only for loop devices. Their writes land in a file whose
            // own location must be walked too.
            std::string loop = disk_folder(disk) + "/loop";
            if (exists(loop))
                walk_backing_file(read_text(loop + "/backing_file"), depth + 1);
        }
    }

    void walk_backing_file(const std::string& backing, int depth)
    {
        std::string file = without_deleted_mark(backing);
        struct stat st {};
        if (file.empty() || ::stat(file.c_str(), &st) != 0)
            return unknown("the file behind a loop device (" + file + ") cannot be found");
        // Recorded by device and inode so callers can recognise the file itself.
        result.files.emplace_back(st.st_dev, st.st_ino);
        walk_path(file, depth);
    }

    // Writes land in the upper folder (and its work folder beside it).
    void walk_overlay(const mount_entry& mount, int depth)
    {
        // upperdir and workdir come from the mount's super options.
        std::string upper = mount_option(mount.super_options, "upperdir");
        if (upper.empty())
            return unknown("the overlay at " + mount.mount_point + " has no upper folder");
        walk_path(upper, depth + 1);
        std::string work = mount_option(mount.super_options, "workdir");
        if (!work.empty())
            walk_path(work, depth + 1);
    }

    // A btrfs file system may span several devices, and its folders carry
    // device numbers of their own that no mount entry shows: ask it for its
    // id, whose sysfs folder lists every device.
    void walk_btrfs(const mount_entry& mount, const std::string& path, int depth)
    {
        std::vector<dev_t> devices = btrfs_devices(path);
        struct stat source {};
        // Falls back to the mount's source device when the ioctl or sysfs lists nothing.
        if (devices.empty() && ::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
            devices.push_back(source.st_rdev);
        if (devices.empty())
            return unknown("the devices of the btrfs file system at " + mount.mount_point + " cannot be listed");
        for (dev_t device : devices)
            walk_device(device, depth);
    }

    static std::vector<dev_t> btrfs_devices(const std::string& path)
    {
        std::vector<dev_t> devices;
        // Opened read-only, which works on a folder, only to issue the ioctl.
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return devices;
        btrfs_ioctl_fs_info_args info {};
        bool asked = ::ioctl(fd, BTRFS_IOC_FS_INFO, &info) == 0;
        ::close(fd);
        if (!asked)
            return devices;
        // The 16-byte fsid is formatted as a 36-character UUID (8-4-4-4-12 hex), as sysfs names
        // the folder. 40 bytes leaves room for the terminator.
        char id[40];
        const unsigned char* u = info.fsid;
        std::snprintf(id, sizeof id, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                      u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
        for (const std::string& name : list_folder(std::string("/sys/fs/btrfs/") + id + "/devices")) {
            dev_t device = 0;
            if (read_device_number("/sys/class/block/" + name + "/dev", &device))
                devices.push_back(device);
        }
        return devices;
    }
};

} // namespace

// Disks come in natural name order. Sizes are in sysfs's 512-byte units, converted to bytes.
std::vector<block_disk> list_block_disks()
{
    std::vector<std::string> names = list_folder(sys_block);
    std::sort(names.begin(), names.end(), natural_less);
    std::vector<block_disk> disks;
    for (const std::string& name : names) {
        if (!worth_listing(name))
            continue;
        block_disk disk;
        disk.name = name;
        disk.path = device_path_of(name);
        disk.friendly_name = friendly_name(name);
        disk.removable = read_text(sys_block + name + "/removable") == "1";
        disk.size = read_number(sys_block + name + "/size") * 512;
        read_device_number(sys_block + name + "/dev", &disk.device);
        disk.partitions = kernel_partitions(name);
        disks.push_back(disk);
    }
    return disks;
}

// A partition reports its parent disk's name and its number. A whole disk reports number 0.
// Returns false when sysfs does not list the device.
bool block_device_identity(dev_t device, std::string* disk_name, int* partition_number)
{
    std::string dir = real_path("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                std::to_string(minor(device)));
    if (dir.empty())
        return false;
    if (exists(dir + "/partition")) {
        *partition_number = static_cast<int>(read_number(dir + "/partition"));
        *disk_name = base_name(parent_folder(dir));
    } else {
        *partition_number = 0;
        *disk_name = base_name(dir);
    }
    return true;
}

// sysfs writes '/' in device names as '!': "cciss!c0d0" becomes "/dev/cciss/c0d0".
std::string device_path_of(const std::string& kernel_name)
{
    std::string path = "/dev/" + kernel_name;
    std::replace(path.begin(), path.end(), '!', '/');
    return path;
}

// Empty when the disk has no partition with that number.
std::string partition_device_path(const std::string& disk_name, int number)
{
    for (const block_partition& partition : kernel_partitions(disk_name)) {
        if (partition.number == number)
            return device_path_of(partition.name);
    }
    return {};
}

// Any level that cannot be followed gives an empty list rather than a partial one.
std::vector<dev_t> disks_beneath(dev_t device)
{
    std::vector<dev_t> disks;
    if (!collect_disks(device, 0, disks))
        disks.clear();
    return disks;
}

// Only disks with a readable loop backing file that stat can find contribute. All others are
// skipped.
std::vector<std::pair<dev_t, ino_t>> loop_backing_files(const std::vector<dev_t>& disks)
{
    std::vector<std::pair<dev_t, ino_t>> files;
    for (dev_t disk : disks) {
        std::string dir = disk_folder(disk);
        std::string file = dir.empty() ? std::string{} : without_deleted_mark(read_text(dir + "/loop/backing_file"));
        struct stat st {};
        if (!file.empty() && ::stat(file.c_str(), &st) == 0)
            files.emplace_back(st.st_dev, st.st_ino);
    }
    return files;
}

path_disks disks_holding_path(const std::string& path)
{
    path_walk walk;
    walk.result.known = true;
    walk.walk_path(path, 0);
    // On an unknown result the lists are cleared, so callers see only the reason and no partial
    // set of disks.
    if (!walk.result.known) {
        walk.result.disks.clear();
        walk.result.files.clear();
    }
    return walk.result;
}
