/*
 * Maps a user-given path to a node of the device tree, or to an image node, and prints that tree.
 * choose_source stats the path. For a block device it enumerates the devices and find_listed
 * matches the disk's path and the partition number from block_device_identity. A regular file, or
 * a block device not in the list, is opened as an image under the root. print_source_tree walks
 * drives and their children, naming each through partition_path and file_system_of.
 */
#include "cli/sources.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "bridge/disk_probe.h"
#include "platform/block_devices.h"

namespace {

bool is_block_device(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

device_node* find_listed(device_node* root, dev_t device)
{
    std::string disk_name;
    int number = 0;
    if (!root || !block_device_identity(device, &disk_name, &number))
        return nullptr;
    const std::string disk_path = device_path_of(disk_name);
    for (device_node* drive = root->first_child; drive; drive = drive->next) {
        if (drive->device_path != disk_path)
            continue;
        // The disk itself stands for its whole surface.
        for (device_node* partition = drive->first_child; partition; partition = partition->next) {
            // The number from block_device_identity is 1-based, with 0 meaning the disk itself,
            // while partition_index is 0-based. Number 2 matches partition_index 1, and number 0
            // matches the whole-disk node.
            if (number == 0 ? partition->whole_disk != 0 : partition->partition_index == number - 1)
                return partition;
        }
    }
    return nullptr;
}

// The kernel name of a listed drive, for the device paths of its partitions.
std::string kernel_name(const device_node* drive)
{
    // Empty when the drive's path is not a block device or its identity cannot be read.
    struct stat st {};
    std::string name;
    int number = 0;
    if (::stat(drive->device_path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode) ||
        !block_device_identity(st.st_rdev, &name, &number))
        return {};
    return name;
}

std::string partition_path(const device_node* drive, const device_node* partition)
{
    // The whole surface, or a file system on the whole disk (no partition
    // table), is the disk itself.
    if (partition->whole_disk || (partition->start_offset == 0 && partition->size == drive->size))
        return drive->device_path;
    // partition_index is 0-based and device names count from 1, so index 0 gives the device
    // numbered 1.
    std::string path = partition_device_path(kernel_name(drive), partition->partition_index + 1);
    return path.empty() ? "(no device node)" : path;
}

std::string file_system_of(const device_node* drive, const device_node* partition)
{
    // A mounted partition reports its stored detail without reading the drive. Otherwise the
    // volume is probed at the partition's offset: "?" when the drive cannot be read, "-" when the
    // probe recognizes nothing.
    if (!partition->letter.empty())
        return partition->detail;
    if (drive->scan_handle == no_handle)
        return "?";
    std::string type = probe_volume(drive->device_path, partition->start_offset, partition->size).type;
    return type.empty() ? "-" : type;
}

const char* style_text(int32_t style)
{
    // Style 0 is MBR and 1 is GPT; any other value means no table.
    return style == 0 ? "MBR" : style == 1 ? "GPT" : "no partition table";
}

} // namespace

bool choose_source(const std::string& path, chosen_source* chosen, std::string* error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = unreadable_source_text(path, errno);
        return false;
    }
    // A block device missing from the list falls through to the image path. It keeps the
    // enumerated root, so the whole tree is freed together.
    if (S_ISBLK(st.st_mode)) {
        chosen->root = enumerate_devices();
        chosen->node = find_listed(chosen->root, st.st_rdev);
        if (chosen->node)
            return true;
    } else if (!S_ISREG(st.st_mode)) {
        *error = path + " is not a disk, a partition or a disk-image file";
        return false;
    }
    // A file, or a device the drive list leaves out: read it as an image.
    if (!chosen->root)
        chosen->root = device_node_new(nullptr, "root");
    // The image source becomes the first child of the node open_image returns.
    chosen->node = open_image(chosen->root, path.c_str())->first_child;
    return true;
}

std::string unreadable_source_text(const std::string& path, int error)
{
    std::string text = "cannot read " + path + ": " + std::generic_category().message(error);
    // The hint about root rights is added only for permission errors on a block device by a
    // non-root user.
    if ((error == EACCES || error == EPERM) && is_block_device(path) && ::geteuid() != 0)
        text += ". Reading drives needs administrator rights: run norvane-carve as root (for example with sudo)";
    return text;
}

void print_source_tree(FILE* out, const device_node* root)
{
    for (const device_node* drive = root->first_child; drive; drive = drive->next) {
        std::fprintf(out, "%s  %s  %s  %s  %s\n", drive->device_path.c_str(), drive->name.c_str(),
                     format_size_text(drive->size).c_str(), drive->removable ? "removable" : "fixed",
                     style_text(drive->partition_style));
        // An unreadable drive is still listed with its reason, and its partitions are still
        // walked.
        if (drive->scan_handle == no_handle)
            std::fprintf(out, "    %s\n", unreadable_source_text(drive->device_path, drive->open_error).c_str());
        // Becomes true at the first child that is not the whole-disk node, so a drive holding only
        // that node prints "(no partitions)".
        bool partitioned = false;
        for (const device_node* partition = drive->first_child; partition; partition = partition->next) {
            partitioned = partitioned || !partition->whole_disk;
            // Whatever the start of the disk holds says nothing about its whole surface.
            std::string file_system = partition->whole_disk ? "every sector" : file_system_of(drive, partition);
            std::fprintf(out, "    %-16s  %s  %s  %s", partition_path(drive, partition).c_str(),
                         partition->name.c_str(), format_size_text(partition->size).c_str(), file_system.c_str());
            if (!partition->letter.empty())
                std::fprintf(out, "  mounted on %s  %s free", partition->letter.c_str(),
                             format_size_text(partition->free_bytes).c_str());
            std::fprintf(out, "\n");
        }
        if (!partitioned)
            std::fprintf(out, "    (no partitions)\n");
    }
}
