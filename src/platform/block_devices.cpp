#include "platform/block_devices.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/mounts.h"

namespace {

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

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return trim(text);
}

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

bool read_device_number(const std::string& path, dev_t* device)
{
    std::string text = read_text(path);
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &major_number, &minor_number) != 2)
        return false;
    *device = makedev(major_number, minor_number);
    return true;
}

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

std::string parent_folder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string{};
}

// sda < sdb < sdaa, loop2 < loop10: digit runs compare by value.
bool natural_less(const std::string& a, const std::string& b)
{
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
    return a.size() - i < b.size() - j;
}

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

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

bool worth_listing(const std::string& name)
{
    if (starts_with(name, "ram") || starts_with(name, "zram"))
        return false;
    if (starts_with(name, "loop") && read_text(sys_block + name + "/loop/backing_file").empty())
        return false;
    return read_number(sys_block + name + "/size") > 0;
}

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
    std::string dir = real_path("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                                std::to_string(minor(device)));
    if (dir.empty())
        return {};
    return exists(dir + "/partition") ? parent_folder(dir) : dir;
}

void add_unique(std::vector<dev_t>& list, dev_t device)
{
    if (std::find(list.begin(), list.end(), device) == list.end())
        list.push_back(device);
}

void collect_path_disks(const std::string& path, int depth, std::vector<dev_t>& disks);

// With `follow_loops`, a loop device also stands for the disks of its backing
// file: writing into a file system on the loop device writes into that file.
void collect_disks(dev_t device, int depth, bool follow_loops, std::vector<dev_t>& disks)
{
    if (depth > max_stack_depth)
        return;
    std::string dir = disk_folder(device);
    if (dir.empty())
        return;
    dev_t disk = 0;
    if (read_device_number(dir + "/dev", &disk))
        add_unique(disks, disk);
    for (const std::string& slave : list_folder(dir + "/slaves")) {
        dev_t below = 0;
        if (read_device_number("/sys/class/block/" + slave + "/dev", &below))
            collect_disks(below, depth + 1, follow_loops, disks);
    }
    std::string backing = follow_loops ? read_text(dir + "/loop/backing_file") : std::string{};
    if (!backing.empty())
        collect_path_disks(backing, depth + 1, disks);
}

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

void collect_path_disks(const std::string& path, int depth, std::vector<dev_t>& disks)
{
    std::string existing = nearest_existing(path);
    struct stat st {};
    if (existing.empty() || ::stat(existing.c_str(), &st) != 0)
        return;
    if (!disk_folder(st.st_dev).empty()) {
        collect_disks(st.st_dev, depth, true, disks);
        return;
    }
    // Btrfs and the like give their files a device number of their own; the
    // mount table still names the block device underneath.
    std::vector<mount_entry> mounts = read_mounts();
    const mount_entry* mount = mount_of_device(mounts, st.st_dev);
    struct stat source {};
    if (mount && ::stat(mount->source.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
        collect_disks(source.st_rdev, depth, true, disks);
}

} // namespace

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

std::string device_path_of(const std::string& kernel_name)
{
    std::string path = "/dev/" + kernel_name;
    std::replace(path.begin(), path.end(), '!', '/');
    return path;
}

std::string partition_device_path(const std::string& disk_name, int number)
{
    for (const block_partition& partition : kernel_partitions(disk_name)) {
        if (partition.number == number)
            return device_path_of(partition.name);
    }
    return {};
}

std::vector<dev_t> disks_beneath(dev_t device)
{
    std::vector<dev_t> disks;
    collect_disks(device, 0, false, disks);
    return disks;
}

std::vector<dev_t> disks_holding_path(const std::string& path)
{
    std::vector<dev_t> disks;
    collect_path_disks(path, 0, disks);
    return disks;
}
