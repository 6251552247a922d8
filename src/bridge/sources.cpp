// The sources: drives with their partitions and mounted volumes, and
// disk-image files.
#include "bridge/bridge.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bridge/disk_probe.h"
#include "platform/block_devices.h"
#include "platform/mounts.h"

namespace {

// A partition as the layout gives it, before it becomes a node.
struct layout_entry {
    int index = 0;         // place in the drive's layout: the kernel's number - 1
    uint64_t start = 0;
    uint64_t size = 0;
    dev_t device = 0;      // 0 when the kernel has no device for it (then it cannot be mounted)
};

struct drive_layout {
    int32_t style = 0;
    std::vector<layout_entry> entries;
};

// The kernel's partitions where it shows them; else the disk's own table
// (a loop device set up without partition scanning); else one partition
// over the whole disk when it holds a file system.
drive_layout layout_of(const block_disk& disk, const std::vector<mount_entry>& mounts)
{
    drive_layout layout;
    partition_table table = probe_partition_table(disk.path);
    if (!disk.partitions.empty()) {
        layout.style = table.found ? table.style : 0;
        for (const block_partition& partition : disk.partitions)
            layout.entries.push_back({partition.number - 1, partition.start, partition.size, partition.device});
        return layout;
    }
    if (table.found) {
        layout.style = table.style;
        for (const table_partition& partition : table.partitions)
            layout.entries.push_back({partition.number - 1, partition.start, partition.size, 0});
        return layout;
    }
    layout.style = 2;
    bool holds_file_system = !probe_volume(disk.path, 0, disk.size).type.empty();
    if (holds_file_system || mount_of_device(mounts, disk.device))
        layout.entries.push_back({0, 0, disk.size, disk.device});
    return layout;
}

// Opens the two read handles of a drive or image; on failure the node keeps
// none and remembers why.
void open_handles(device_node* node, const std::string& path)
{
    errno = ENOENT;
    read_handle scan = handle_open(path);
    if (scan == no_handle) {
        node->open_error = errno;
        return;
    }
    read_handle copy = handle_open(path);
    if (copy == no_handle) {
        node->open_error = errno;
        handle_close(scan);
        return;
    }
    node->scan_handle = scan;
    node->copy_handle = copy;
}

void name_volume(device_node* partition, const std::string& drive_path, const mount_entry& mount)
{
    std::string label = probe_volume(drive_path, partition->start_offset, partition->size).label;
    partition->name = label + " (" + mount.mount_point + ")";
    partition->letter = mount.mount_point;
    partition->detail = mount.fs_type;
    partition->free_bytes = free_bytes_for_caller(mount.mount_point);
}

// Mounted volumes first, by mount point; the others after them in layout order.
void sort_partitions(device_node* drive)
{
    std::vector<device_node*> partitions;
    for (device_node* child = drive->first_child; child; child = child->next)
        partitions.push_back(child);
    std::stable_sort(partitions.begin(), partitions.end(), [](const device_node* a, const device_node* b) {
        if (a->letter.empty() || b->letter.empty())
            return !a->letter.empty() && b->letter.empty();
        return a->letter < b->letter;
    });
    drive->first_child = drive->last_child = nullptr;
    for (device_node* partition : partitions)
        append_child(drive, partition);
}

// Every byte of the drive, after its partitions: what lies between and
// behind them, and all there is on a wiped card with no table and no file
// system.
void add_whole_disk(device_node* drive)
{
    device_node* whole = device_node_new(drive, whole_disk_name);
    whole->whole_disk = 1;
    whole->partition_style = drive->partition_style;
    whole->partition_index = -1;
    whole->start_offset = 0;
    whole->size = drive->size;
    whole->detail = format_size_text(drive->size);
    whole->sector_size = 512;
    whole->removable = drive->removable;
    whole->device_path = drive->device_path;
    whole->scan_handle = drive->scan_handle;
    whole->copy_handle = drive->copy_handle;
    whole->open_error = drive->open_error;
}

void add_drive(device_node* root, const block_disk& disk, const std::vector<mount_entry>& mounts)
{
    device_node* drive = device_node_new(root, disk.friendly_name);
    drive->removable = disk.removable ? 1 : 0;
    drive->device_path = disk.path;
    drive->sector_size = 512;
    // The whole disk, not only its partitions: a scan of the drive must also
    // cover the gaps between them, where deleted partitions lay.
    drive->size = disk.size;
    open_handles(drive, disk.path);

    drive_layout layout = layout_of(disk, mounts);
    drive->partition_style = layout.style;
    for (const layout_entry& entry : layout.entries) {
        device_node* partition = device_node_new(drive, "PARTITION-" + std::to_string(entry.index));
        partition->partition_style = layout.style;
        partition->start_offset = entry.start;
        partition->size = entry.size;
        partition->detail = format_size_text(entry.size);
        partition->sector_size = 512;
        partition->partition_index = entry.index;
        partition->removable = drive->removable;
        partition->device_path = drive->device_path;
        partition->scan_handle = drive->scan_handle;
        partition->copy_handle = drive->copy_handle;
        partition->open_error = drive->open_error;
        const mount_entry* mount = entry.device ? mount_of_device(mounts, entry.device) : nullptr;
        if (mount)
            name_volume(partition, disk.path, *mount);
    }
    sort_partitions(drive);
    add_whole_disk(drive);
}

std::string after_last_slash(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A handle of its own on what `handle` reads; by name when the system
// cannot reopen the descriptor (no /proc).
read_handle reopen(read_handle handle, const std::string& path)
{
    if (handle == no_handle)
        return no_handle;
    read_handle again = handle_reopen(handle);
    return again != no_handle ? again : handle_open(path);
}

// The root's child that holds `node`: its drive or outer image node.
const device_node* top_source(const device_node* node)
{
    while (node && node->parent && node->parent->parent)
        node = node->parent;
    return node;
}

} // namespace

device_node* enumerate_devices()
{
    if (::access("/sys/block", R_OK) != 0)
        return nullptr;
    std::vector<mount_entry> mounts = read_mounts();
    device_node* root = device_node_new(nullptr, "root");
    for (const block_disk& disk : list_block_disks())
        add_drive(root, disk, mounts);
    return root;
}

device_node* open_image(device_node* parent, const char* path)
{
    const std::string file = path ? path : "";
    const std::string name = after_last_slash(file);
    device_node* outer = device_node_new(parent, name);
    outer->device_path = file;
    outer->removable = 1;
    outer->sector_size = 512;
    device_node* inner = device_node_new(outer, name);
    inner->device_path = file;
    inner->removable = 1;

    open_handles(outer, file);
    uint64_t size = 0;
    if (outer->scan_handle != no_handle && !handle_size(outer->scan_handle, &size))
        size = 0;  // not a file or a disk: nothing to scan
    outer->size = size;
    inner->size = size;
    inner->scan_handle = outer->scan_handle;
    inner->copy_handle = outer->copy_handle;
    inner->open_error = outer->open_error;
    inner->letter = file;
    inner->free_bytes = 0;
    inner->sector_size = 512;
    inner->detail = format_size_text(size);
    inner->image = 1;
    return outer;
}

void free_device_tree(device_node* root)
{
    if (!root)
        return;
    // Only the drives and outer image nodes own handles; the nodes below them
    // hold copies.
    for (device_node* source = root->first_child; source; source = source->next) {
        handle_close(source->scan_handle);
        handle_close(source->copy_handle);
    }
    free_children(root);
    delete root;
}

device_node* scan_node_new(const device_node* source)
{
    auto* node = new device_node;
    node->name = source->name;
    node->letter = source->letter;
    node->device_path = source->device_path;
    node->size = source->size;
    node->free_bytes = source->free_bytes;
    node->sector_size = source->sector_size;
    node->start_offset = source->start_offset;
    node->first_date = source->first_date;
    node->second_date = source->second_date;
    node->detail = source->detail;
    node->removable = source->removable;
    node->image = source->image;
    node->partition_style = source->partition_style;
    node->partition_index = source->partition_index;
    node->whole_disk = source->whole_disk;
    node->open_error = source->open_error;
    node->scan_handle = reopen(source->scan_handle, source->device_path);
    node->copy_handle = reopen(source->copy_handle, source->device_path);
    if (source->scan_handle != no_handle && (node->scan_handle == no_handle || node->copy_handle == no_handle)) {
        node->open_error = errno;
        handle_close(node->scan_handle);
        handle_close(node->copy_handle);
        node->scan_handle = node->copy_handle = no_handle;
    }
    return node;
}

void scan_node_free(device_node* node)
{
    if (!node)
        return;
    free_children(node);
    handle_close(node->scan_handle);
    handle_close(node->copy_handle);
    delete node;
}

void clear_found_files(device_node* source)
{
    if (source)
        free_children(source);
}

output_folder_check check_output_folder(const std::string& folder, const device_node* source)
{
    output_folder_check check;
    const device_node* top = top_source(source);
    struct stat st {};
    if (!top || top->device_path.empty()) {
        check.reason = "no source to compare with";
        return check;
    }
    if (::stat(top->device_path.c_str(), &st) != 0) {
        check.reason = "cannot look at " + top->device_path + ": " + std::generic_category().message(errno);
        return check;
    }
    path_disks holding = disks_holding_path(folder);
    if (!holding.known) {
        check.reason = holding.reason;
        return check;
    }
    // Writing beside an image file does not touch its bytes, nor does writing
    // beside the file a loop device shows; writing into a file system that
    // lives in such a file does.
    std::vector<dev_t> source_disks;
    std::vector<std::pair<dev_t, ino_t>> source_files{{st.st_dev, st.st_ino}};
    if (S_ISBLK(st.st_mode)) {
        source_disks = disks_beneath(st.st_rdev);
        if (source_disks.empty()) {
            check.reason = "the drives below " + top->device_path + " cannot be told";
            return check;
        }
        source_files = loop_backing_files(source_disks);
    }
    check.place = folder_place::elsewhere;
    for (dev_t disk : holding.disks) {
        if (std::find(source_disks.begin(), source_disks.end(), disk) != source_disks.end())
            check.place = folder_place::on_source_drive;
    }
    for (const auto& file : holding.files) {
        if (std::find(source_files.begin(), source_files.end(), file) != source_files.end())
            check.place = folder_place::on_source_drive;
    }
    return check;
}

std::string format_size_text(uint64_t bytes)
{
    double value = static_cast<double>(bytes);
    char text[64];
    if (value / 1024 < 1)
        std::snprintf(text, sizeof text, "%.1f Byte", value);
    else if (value / 1024 / 1024 < 1)
        std::snprintf(text, sizeof text, "%.1f KB", value / 1024);
    else if (value / 1024 / 1024 / 1024 < 1)
        std::snprintf(text, sizeof text, "%.1f MB", value / 1024 / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f GB", value / 1024 / 1024 / 1024);
    return text;
}
