// Listing real block devices: loop devices over images with a partition
// table, file systems mounted on temporary folders. Needs root.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bridge/bridge.h"
#include "platform/mounts.h"
#include "support/corpus.h"
#include "support/sha256.h"
#include "support/system_tools.h"

namespace {

// One mebibyte, 1024 × 1024 bytes. It matches the partition scripts' 512-byte sectors: 2048
// sectors × 512 = 1 MiB.
const uint64_t mib = 1048576;

// Skips the test, rather than failing it, when a setup object such as a loop device or a mount
// reports it is not ok, and prints its error. The do/while(0) makes the macro one statement, so it
// is safe after an unbraced if. Pass a plain variable, because the argument is evaluated up to
// twice.
#define REQUIRE_OK(thing)                                                       \
    do {                                                                        \
        if (!(thing).ok())                                                      \
            GTEST_SKIP() << (thing).error();                                    \
    } while (0)

// A sparse image file with the given sfdisk script ("" for none).
bool make_image(const std::string& path, uint64_t size, const std::string& table)
{
    // truncate gives a sparse file of exactly `size` bytes. When `table` is empty the image stays
    // a bare file with no sfdisk step.
    std::string command = "truncate -s " + std::to_string(size) + " " + shell_quote(path);
    if (!table.empty())
        command += " && printf " + shell_quote(table) + " | sfdisk -q " + shell_quote(path);
    // A failure is recorded as a non-fatal expectation with the shell's stderr. It is also
    // returned, so callers wrap the call in ASSERT_TRUE to stop the test.
    program_result made = run_shell(command);
    EXPECT_EQ(made.status, 0) << made.err;
    return made.status == 0;
}

// Looks only at the root's direct children, the drives, and compares device paths exactly. It
// returns nullptr when the drive is not listed.
const device_node* drive_at(const device_node* root, const std::string& path)
{
    for (const device_node* drive = root->first_child; drive; drive = drive->next) {
        if (drive->device_path == path)
            return drive;
    }
    return nullptr;
}

// The drive's partitions, without the card for its whole surface.
std::vector<const device_node*> partitions_of(const device_node* drive)
{
    // Keeps the enumerated order, so index 0 is whichever partition the enumeration put first,
    // after any sorting.
    std::vector<const device_node*> partitions;
    for (const device_node* partition = drive->first_child; partition; partition = partition->next)
        if (!partition->whole_disk)
            partitions.push_back(partition);
    return partitions;
}

// Every drive ends with one node over all of it, sharing the drive's handles.
void expect_whole_disk_last(const device_node* drive)
{
    // Labels each failure with the drive's path, since this helper runs for every drive of the
    // machine. An ASSERT failing here returns only from this helper.
    SCOPED_TRACE(drive->device_path);
    const device_node* whole = drive->last_child;
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->whole_disk, 1);
    EXPECT_EQ(whole->name, whole_disk_name);
    EXPECT_EQ(whole->start_offset, 0u);
    EXPECT_EQ(whole->size, drive->size);
    EXPECT_EQ(whole->detail, format_size_text(drive->size));
    EXPECT_EQ(whole->device_path, drive->device_path);
    EXPECT_EQ(whole->scan_handle, drive->scan_handle);
    EXPECT_EQ(whole->copy_handle, drive->copy_handle);
    EXPECT_EQ(whole->partition_style, drive->partition_style);
    EXPECT_EQ(whole->letter, "");
    // Walks from the first child up to the whole-disk node. This relies on that node being
    // reachable through next, and it checks that no earlier child also claims the whole disk.
    for (const device_node* other = drive->first_child; other != whole; other = other->next)
        EXPECT_EQ(other->whole_disk, 0);
}

// Space available to unprivileged users: f_bavail blocks times the fragment size. For example,
// 1000 blocks × 4096 = 4,096,000 bytes. The cast comes before the multiply so the product is taken
// in 64 bits.
uint64_t statvfs_free(const std::string& path)
{
    struct statvfs info {};
    EXPECT_EQ(::statvfs(path.c_str(), &info), 0);
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// Corpus formats that the photo category is expected to find. Manifest entries of any other format
// are left out of the expected set.
const std::set<std::string> photo_types = {"jpg", "png", "gif", "bmp"};

// Progress callback handed to scan_partition. It ignores every argument and always returns 0.
int32_t keep_going(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return 0;
}

// A table with three partitions: 8 MiB from 1 MiB, 16 MiB from 9 MiB, the rest.
const char* const three_partitions = "label: dos\n2048,16384,c\n18432,32768,83\n51200,,83\n";

} // namespace

// A 64 MiB image with the three-partition table is attached without partition scanning. Every
// partition listed must therefore come from the program reading the table itself.
TEST(EnumerateDevices, PartitionTableOfALoopDevice)
{
    REQUIRE_LOOP_DEVICES();
    // Declared first, so it is destroyed last. The loop device and mounts declared after it, which
    // refer to files inside it, are destroyed before it.
    temp_folder folder;
    const std::string image = folder / "sdcard.img";
    ASSERT_TRUE(make_image(image, 64 * mib, three_partitions));
    // Without partition scanning the kernel shows no partitions: the table is
    // read from the disk.
    loop_device loop(image, false);
    REQUIRE_OK(loop);

    // The tree belongs to the caller and is released by free_device_tree at the end.
    device_node* root = enumerate_devices();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "root");
    const device_node* drive = drive_at(root, loop.path());
    ASSERT_NE(drive, nullptr) << "the loop device is not listed";
    // The drive is named after the image file behind the loop device, not after its /dev path.
    EXPECT_EQ(drive->name, "sdcard.img");
    EXPECT_EQ(drive->size, 64 * mib);
    EXPECT_EQ(drive->sector_size, 512u);
    // Both handles must be open and distinct. Each partition shares the drive's pair rather than
    // opening its own.
    EXPECT_NE(drive->scan_handle, no_handle);
    EXPECT_NE(drive->copy_handle, no_handle);
    EXPECT_NE(drive->scan_handle, drive->copy_handle);
    EXPECT_EQ(drive->open_error, 0);

    // Derived from the sfdisk script at 512 bytes a sector. Start 2048 → 1 MiB, 16384 sectors → 8
    // MiB; 18432 → 9 MiB, 32768 → 16 MiB; 51200 → 25 MiB, and the rest of 64 MiB is 39 MiB. The
    // size text shows one decimal place with "MB".
    const struct {
        const char* name;
        uint64_t start;
        uint64_t size;
        const char* detail;
    } expected[] = {
        {"PARTITION-0", 1 * mib, 8 * mib, "8.0 MB"},
        {"PARTITION-1", 9 * mib, 16 * mib, "16.0 MB"},
        {"PARTITION-2", 25 * mib, 39 * mib, "39.0 MB"},
    };
    // Unmounted partitions keep table order, so the zero-based PARTITION-n name matches
    // partition_index. With no mount, the letter is empty and free_bytes is 0.
    std::vector<const device_node*> partitions = partitions_of(drive);
    ASSERT_EQ(partitions.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const device_node* partition = partitions[i];
        EXPECT_EQ(partition->name, expected[i].name);
        EXPECT_EQ(partition->start_offset, expected[i].start);
        EXPECT_EQ(partition->size, expected[i].size);
        EXPECT_EQ(partition->detail, expected[i].detail);
        EXPECT_EQ(partition->partition_index, static_cast<int32_t>(i));
        // A dos table gives style 0 here. A file system with no table (below) gives style 2.
        EXPECT_EQ(partition->partition_style, 0);
        EXPECT_EQ(partition->device_path, loop.path());
        EXPECT_EQ(partition->letter, "");
        EXPECT_EQ(partition->free_bytes, 0u);
        EXPECT_EQ(partition->scan_handle, drive->scan_handle);
        EXPECT_EQ(partition->copy_handle, drive->copy_handle);
    }
    expect_whole_disk_last(drive);
    // Every drive of the machine, not only this one.
    for (const device_node* other = root->first_child; other; other = other->next)
        expect_whole_disk_last(other);
    free_device_tree(root);
}

// Partition scanning is on, so the kernel exposes partition nodes. Two of them get ext4 and
// mounts, and mounted partitions must come before unmounted ones, ordered by mount point.
TEST(EnumerateDevices, MountedVolumesComeFirstWithLabelTypeAndFreeSpace)
{
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "usb.img";
    ASSERT_TRUE(make_image(image, 64 * mib, three_partitions));
    loop_device loop(image, true);
    REQUIRE_OK(loop);
    // partition(n) is 1-based: partition(1) is the table's index 0. An empty third node means the
    // kernel made no partition devices, so the test cannot go on.
    if (loop.partition(3).empty())
        GTEST_SKIP() << "the kernel shows no partitions of " << loop.path();
    program_result made = run_shell("mkfs.ext4 -q -L PHOTOS " + shell_quote(loop.partition(1)) + " && " +
                                    "mkfs.ext4 -q -L Archive " + shell_quote(loop.partition(2)));
    ASSERT_EQ(made.status, 0) << made.err;
    // Mount points in the opposite order of the partitions: sorting is by mount point.
    mounted_folder photos(loop.partition(1), folder / "zz-photos");
    mounted_folder archive(loop.partition(2), folder / "aa-archive");
    REQUIRE_OK(photos);
    REQUIRE_OK(archive);
    // The temporary stream is closed at the end of this statement, so the 100000 bytes are written
    // before enumeration reads the free space.
    std::ofstream(folder / "aa-archive/file") << std::string(100000, 'a');

    device_node* root = enumerate_devices();
    ASSERT_NE(root, nullptr);
    const device_node* drive = drive_at(root, loop.path());
    ASSERT_NE(drive, nullptr);
    std::vector<const device_node*> partitions = partitions_of(drive);
    ASSERT_EQ(partitions.size(), 3u);

    const device_node* first = partitions[0];
    // A mounted partition is named "label (mount point)", its letter holds the mount point, and
    // its detail becomes the file-system type instead of the size text.
    EXPECT_EQ(first->name, "Archive (" + folder / "aa-archive" + ")");
    EXPECT_EQ(first->letter, folder / "aa-archive");
    EXPECT_EQ(first->detail, "ext4");
    EXPECT_EQ(first->free_bytes, statvfs_free(folder / "aa-archive"));
    EXPECT_GT(first->free_bytes, 0u);
    EXPECT_EQ(first->partition_index, 1);
    // The 9 MiB start shows the node itself moved, not just its label.
    EXPECT_EQ(first->start_offset, 9 * mib);

    const device_node* second = partitions[1];
    EXPECT_EQ(second->name, "PHOTOS (" + folder / "zz-photos" + ")");
    EXPECT_EQ(second->letter, folder / "zz-photos");
    EXPECT_EQ(second->detail, "ext4");
    EXPECT_EQ(second->free_bytes, statvfs_free(folder / "zz-photos"));
    EXPECT_EQ(second->partition_index, 0);

    const device_node* third = partitions[2];
    EXPECT_EQ(third->name, "PARTITION-2");
    EXPECT_EQ(third->letter, "");
    EXPECT_EQ(third->detail, "39.0 MB");
    EXPECT_EQ(third->free_bytes, 0u);

    // The previous and next links agree with the new order.
    EXPECT_EQ(drive->first_child, first);
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(second->prev, first);
    EXPECT_EQ(third->prev, second);
    ASSERT_NE(third->next, nullptr);
    EXPECT_EQ(third->next->prev, third);
    EXPECT_EQ(drive->last_child, third->next);
    expect_whole_disk_last(drive);

    // The output-folder check: on any partition of the drive, or below it.
    EXPECT_EQ(check_output_folder(folder / "aa-archive", third).place, folder_place::on_source_drive);
    EXPECT_EQ(check_output_folder(folder / "zz-photos/not/made/yet", drive).place, folder_place::on_source_drive);
    EXPECT_EQ(check_output_folder(folder.path(), drive).place, folder_place::elsewhere);
    free_device_tree(root);
}

// ext4 is written straight onto the image with no table. The drive then gets a single partition of
// style 2 over the whole 32 MiB from offset 0.
TEST(EnumerateDevices, FileSystemWithoutPartitionTable)
{
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "whole.img";
    ASSERT_TRUE(make_image(image, 32 * mib, ""));
    // -F lets mkfs.ext4 work on a regular file, and -L '' gives the file system an empty label.
    ASSERT_EQ(run_shell("mkfs.ext4 -q -F -L '' " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    REQUIRE_OK(loop);
    mounted_folder mounted(loop.path(), folder / "mnt");
    REQUIRE_OK(mounted);

    device_node* root = enumerate_devices();
    ASSERT_NE(root, nullptr);
    const device_node* drive = drive_at(root, loop.path());
    ASSERT_NE(drive, nullptr);
    std::vector<const device_node*> partitions = partitions_of(drive);
    ASSERT_EQ(partitions.size(), 1u);
    // No label: a blank, then the bracketed mount point.
    EXPECT_EQ(partitions[0]->name, " (" + folder / "mnt" + ")");
    EXPECT_EQ(partitions[0]->start_offset, 0u);
    EXPECT_EQ(partitions[0]->size, 32 * mib);
    EXPECT_EQ(partitions[0]->partition_style, 2);
    EXPECT_EQ(partitions[0]->detail, "ext4");

    // A loop device over a file on this file system writes into the drive too.
    const std::string inner_image = folder / "mnt/inner.img";
    ASSERT_TRUE(make_image(inner_image, 8 * mib, ""));
    ASSERT_EQ(run_shell("mkfs.ext4 -q -F " + shell_quote(inner_image)).status, 0);
    loop_device inner(inner_image, false);
    REQUIRE_OK(inner);
    mounted_folder inner_mounted(inner.path(), folder / "inner");
    REQUIRE_OK(inner_mounted);
    EXPECT_EQ(check_output_folder(folder / "inner", drive).place, folder_place::on_source_drive);
    free_device_tree(root);
}

// A wiped card: no partition table, no file system. Its whole surface is its
// only source, and scanning it finds the corpus's pictures byte for byte.
TEST(EnumerateDevices, AWipedCardIsScannedWhole)
{
    // The corpus image is copied first, so the loop device never attaches the corpus file itself.
    REQUIRE_CORPUS();
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "wiped.img";
    ASSERT_EQ(run_shell("cp " + shell_quote(corpus_image_path("raw.img")) + " " + shell_quote(image)).status, 0);
    loop_device loop(image, false);
    REQUIRE_OK(loop);

    device_node* root = enumerate_devices();
    ASSERT_NE(root, nullptr);
    // scan_partition attaches its results to the node, so the const pointer from drive_at is cast
    // back to a mutable one.
    device_node* drive = const_cast<device_node*>(drive_at(root, loop.path()));
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->partition_style, 2);
    EXPECT_TRUE(partitions_of(drive).empty());
    ASSERT_EQ(drive->first_child, drive->last_child);
    expect_whole_disk_last(drive);

    device_node* whole = drive->first_child;
    // Results arrive as one child node per type under `whole`, each holding a linked list of
    // found_file.
    scan_partition(whole, category_photo, keep_going, nullptr);
    std::map<std::string, std::string> found;
    for (device_node* type = whole->first_child; type; type = type->next)
        for (found_file* file = type->first_file; file; file = file->next) {
            // Each find is copied out through the whole surface's copy handle and hashed. The map
            // key is "type/name".
            const std::string copy = folder / file->name;
            const copy_result copied = copy_find(*file, copy, whole->copy_handle);
            ASSERT_TRUE(copied.copied()) << copied.reason;
            found[type->name + "/" + file->name] = sha256_file_hex(copy);
        }
    std::map<std::string, std::string> expected;
    for (const corpus_file& file : corpus_manifest("raw.img"))
        if (photo_types.count(file.format))
            expected[file.format + "/" + std::to_string(file.offset / 512) + "." + file.format] = file.sha256;
    // Without this check, an empty manifest would make the equality below pass trivially.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(found, expected);
    free_device_tree(root);
}

// Without the rights to read drives, they are still listed, without handles
// and with the reason.
TEST(EnumerateDevices, UnreadableDrivesAreListedWithTheReason)
{
    // chmod 0600 on the loop node takes away access for group and others, so a non-root user can
    // list the drive but not open it.
    REQUIRE_LOOP_DEVICES();
    temp_folder folder;
    const std::string image = folder / "locked.img";
    ASSERT_TRUE(make_image(image, 16 * mib, "label: dos\n2048,,83\n"));
    loop_device loop(image, false);
    REQUIRE_OK(loop);
    ASSERT_EQ(run_shell("chmod 0600 " + shell_quote(loop.path())).status, 0);

    // Forking keeps the privilege drop out of the test process. The child reports only through its
    // exit status, because its gtest results would not reach the parent.
    pid_t child = ::fork();
    if (child == 0) {
        // An ordinary user; the exit status says what it saw.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        device_node* root = enumerate_devices();
        const device_node* drive = root ? drive_at(root, loop.path()) : nullptr;
        if (!drive)
            ::_exit(11);
        if (drive->scan_handle != no_handle || drive->copy_handle != no_handle)
            ::_exit(12);
        // open_error carries the errno of the failed open.
        if (drive->open_error != EACCES)
            ::_exit(13);
        if (drive->name != "locked.img" || drive->size != 16 * mib)
            ::_exit(14);
        ::_exit(0);
    }
    int status = 0;
    // WIFEXITED is false if the child died from a signal; then the exit code would mean nothing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 not listed, 12 has handles, 13 reason, 14 name or size";
}

TEST(Mounts, MountinfoFieldsAndEscapes)
{
    const std::string text =
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 35 8:17 / /media/My\\040Card rw shared:5 - vfat /dev/sdb1 rw\n"
        "41 35 8:17 / /media/again rw - vfat /dev/sdb1 rw\n"
        "broken line\n";
    std::vector<mount_entry> mounts = parse_mountinfo(text);
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[0].root, "/mnt1");
    EXPECT_EQ(mounts[0].mount_point, "/mnt2");
    EXPECT_EQ(mounts[0].fs_type, "ext3");
    EXPECT_EQ(mounts[0].source, "/dev/root");
    // \040 is the octal escape for a space and must be decoded in the mount point.
    EXPECT_EQ(mounts[1].mount_point, "/media/My Card");
    // Two entries share device 8:17, and the first in text order is returned. Device 8:1 has no
    // entry, so it gives nullptr.
    const mount_entry* card = mount_of_device(mounts, makedev(8, 17));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->mount_point, "/media/My Card");  // the first whole mount
    EXPECT_EQ(mount_of_device(mounts, makedev(8, 1)), nullptr);
}

// The output-folder check follows a write down to the drives under it, as
// the kernel stacks them: btrfs subvolumes (whose folders carry device
// numbers no mount entry shows), bind mounts, overlays, loop devices, and
// file systems inside an image file. What it cannot follow it refuses.
TEST(OutputFolderCheck, SeesThroughStackedDrivesAndFailsClosed)
{
    REQUIRE_LOOP_DEVICES();
    // Both the formatting tool and the subvolume tool must exist, otherwise the test skips.
    for (const char* tool : {"mkfs.btrfs", "btrfs"}) {
        if (run_shell(std::string("command -v ") + tool).status != 0)
            GTEST_SKIP() << tool << " is missing (scripts/install-deps.sh installs it)";
    }
    temp_folder folder;
    const std::string btrfs_image = folder / "btrfs.img";
    ASSERT_TRUE(make_image(btrfs_image, 128 * mib, ""));
    ASSERT_EQ(run_shell("mkfs.btrfs -q -f " + shell_quote(btrfs_image)).status, 0);
    loop_device btrfs(btrfs_image, false);
    REQUIRE_OK(btrfs);
    // A second loop device over the same image, so one file's bytes are reachable through two
    // device numbers.
    loop_device btrfs_again(btrfs_image, false);  // the same bytes through another device
    REQUIRE_OK(btrfs_again);
    mounted_folder top(btrfs.path(), folder / "top");
    REQUIRE_OK(top);
    ASSERT_EQ(run_shell("btrfs -q subvolume create " + shell_quote(folder / "top/photos") + " && btrfs -q subvolume create " +
                        shell_quote(folder / "top/photos/nested"))
                  .status,
              0);
    mounted_folder subvolume(btrfs.path(), folder / "subvolume", "-o subvol=photos");
    REQUIRE_OK(subvolume);
    mounted_folder bound(folder / "top/photos/nested", folder / "bound", "--bind");
    REQUIRE_OK(bound);
    // The upper and work folders sit inside the btrfs top, so the first overlay writes onto btrfs.
    // Its lower folders, and both lowers of the second overlay, are on the host.
    for (const char* name : {"top/upper", "top/work", "lower", "lower2"})
        ASSERT_EQ(::mkdir((folder / name).c_str(), 0755), 0) << name;
    mounted_folder overlay("overlay", folder / "overlay",
                           "-t overlay -o " + shell_quote("lowerdir=" + folder / "lower" + ",upperdir=" + folder /
                                                          "top/upper" + ",workdir=" + folder / "top/work"));
    REQUIRE_OK(overlay);
    // Two lower folders and no upper folder make this overlay read-only. The check cannot tell
    // where it writes, so it must answer unknown.
    mounted_folder read_only("overlay", folder / "read-only",
                             "-t overlay -o " + shell_quote("lowerdir=" + folder / "lower" + ":" + folder / "lower2"));
    REQUIRE_OK(read_only);
    mounted_folder memory("tmpfs", folder / "memory", "-t tmpfs -o size=1m");
    REQUIRE_OK(memory);

    // An ext4 file system in an image file, mounted through a loop device.
    const std::string file_system_image = folder / "files.img";
    ASSERT_TRUE(make_image(file_system_image, 16 * mib, ""));
    ASSERT_EQ(run_shell("mkfs.ext4 -q -F " + shell_quote(file_system_image)).status, 0);
    loop_device file_loop(file_system_image, false);
    REQUIRE_OK(file_loop);
    mounted_folder in_file(file_loop.path(), folder / "in-file");
    REQUIRE_OK(in_file);

    // Sources come from open_image under a root made by hand, not from enumeration, and
    // free_device_tree releases all four at once.
    device_node* root = device_node_new(nullptr, "root");
    // The btrfs loop device, the ext4 image opened as a plain file, the btrfs image file behind
    // the loop device, and the second loop device over that same file.
    const device_node* btrfs_drive = open_image(root, btrfs.path().c_str())->first_child;
    const device_node* image_file = open_image(root, file_system_image.c_str())->first_child;
    const device_node* btrfs_file = open_image(root, btrfs_image.c_str())->first_child;
    const device_node* same_bytes = open_image(root, btrfs_again.path().c_str())->first_child;
    const struct {
        const char* what;
        std::string folder;
        const device_node* source;
        folder_place place;
    } cases[] = {
        {"the file system's top", folder / "top/out", btrfs_drive, folder_place::on_source_drive},
        {"a mounted subvolume", folder / "subvolume", btrfs_drive, folder_place::on_source_drive},
        {"a nested subvolume, not made yet", folder / "top/photos/nested/not/made/yet", btrfs_drive,
         folder_place::on_source_drive},
        {"a bind mount", folder / "bound", btrfs_drive, folder_place::on_source_drive},
        {"an overlay writing into it", folder / "overlay/out", btrfs_drive, folder_place::on_source_drive},
        {"an overlay with no upper folder", folder / "read-only", btrfs_drive, folder_place::unknown},
        {"the same bytes through another loop device", folder / "subvolume", same_bytes,
         folder_place::on_source_drive},
        {"the image file the loop device shows", folder / "subvolume", btrfs_file, folder_place::on_source_drive},
        {"memory", folder / "memory", btrfs_drive, folder_place::elsewhere},
        {"another drive", folder.path(), btrfs_drive, folder_place::elsewhere},
        {"inside the image file", folder / "in-file/out", image_file, folder_place::on_source_drive},
        {"beside the image file", folder / "out", image_file, folder_place::elsewhere},
    };
    // A reason is expected exactly when the place is unknown: only refusals explain themselves.
    for (const auto& c : cases) {
        output_folder_check check = check_output_folder(c.folder, c.source);
        EXPECT_EQ(check.place, c.place) << c.what << ": " << check.reason;
        EXPECT_EQ(check.reason.empty(), c.place != folder_place::unknown) << c.what << ": " << check.reason;
    }
    free_device_tree(root);
}

// Device mapping, as LVM and LUKS use it: a file system on a mapped device
// over a loop device lies on that loop device.
TEST(OutputFolderCheck, SeesThroughDeviceMapping)
{
    REQUIRE_LOOP_DEVICES();
    if (run_shell("command -v dmsetup").status != 0)
        GTEST_SKIP() << "dmsetup is missing (scripts/install-deps.sh installs it)";
    temp_folder folder;
    const std::string image = folder / "mapped.img";
    ASSERT_TRUE(make_image(image, 32 * mib, ""));
    loop_device under(image, false);
    REQUIRE_OK(under);
    // The process id keeps the mapping name unique between concurrent runs.
    const std::string mapping = "norvane-test-" + std::to_string(::getpid());
    // A linear table maps 32 MiB / 512 = 65536 sectors onto the loop device from its sector 0.
    program_result created = run_shell("echo 0 " + std::to_string(32 * mib / 512) + " linear " + under.path() +
                                       " 0 | dmsetup create " + mapping);
    if (created.status != 0)
        GTEST_SKIP() << "no device mapping in this kernel: " << created.err;
    // The destructor removes the mapping even when an ASSERT leaves early. Declared between
    // `under` and `mounted`, it runs after the unmount and before the loop device is released.
    struct mapping_removal {
        std::string name;
        ~mapping_removal() { run_shell("dmsetup remove --retry " + name); }
    } removal{mapping};
    const std::string mapped = "/dev/mapper/" + mapping;
    ASSERT_EQ(run_shell("mkfs.ext4 -q -F " + mapped).status, 0);
    mounted_folder mounted(mapped, folder / "mapped");
    REQUIRE_OK(mounted);
    // The same bytes through another device: written to all the same.
    loop_device again(image, false);
    REQUIRE_OK(again);
    const std::string other_image = folder / "other.img";
    ASSERT_TRUE(make_image(other_image, mib, ""));
    loop_device other(other_image, false);
    REQUIRE_OK(other);

    device_node* root = device_node_new(nullptr, "root");
    const device_node* source = open_image(root, under.path().c_str())->first_child;
    const device_node* same_bytes = open_image(root, again.path().c_str())->first_child;
    const device_node* elsewhere = open_image(root, other.path().c_str())->first_child;
    EXPECT_EQ(check_output_folder(folder / "mapped/out", source).place, folder_place::on_source_drive);
    EXPECT_EQ(check_output_folder(folder / "mapped/out", same_bytes).place, folder_place::on_source_drive);
    EXPECT_EQ(check_output_folder(folder / "mapped/out", elsewhere).place, folder_place::elsewhere);
    free_device_tree(root);
}
