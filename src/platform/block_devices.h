// The machine's block devices, as the kernel shows them in sysfs.
//
// Everything here only reads sysfs, /proc and file metadata: it needs no
// rights, so a user without them still sees every drive.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

struct block_partition {
    int number = 0;       // the kernel's partition number (1 for sda1)
    uint64_t start = 0;   // bytes from the start of the disk
    uint64_t size = 0;    // bytes
    dev_t device = 0;
    std::string name;     // kernel name, "sda1"
};

struct block_disk {
    std::string name;           // kernel name: "sda", "nvme0n1", "mmcblk0", "loop3"
    std::string path;           // "/dev/sda"
    std::string friendly_name;  // vendor and model, or a plain description
    bool removable = false;
    uint64_t size = 0;          // bytes
    dev_t device = 0;
    std::vector<block_partition> partitions;  // the kernel's, by number
};

// Every disk worth scanning, in name order (sda before sdb, loop2 before
// loop10): not RAM disks, not loop devices without a backing file, not
// drives without a medium (size 0).
std::vector<block_disk> list_block_disks();

// The kernel name of the whole disk that `device` belongs to, and its
// partition number (0 for the whole disk). False for a non-block device.
bool block_device_identity(dev_t device, std::string* disk_name, int* partition_number);

// "/dev/" + a kernel name ("cciss!c0d0" lives at /dev/cciss/c0d0).
std::string device_path_of(const std::string& kernel_name);

// The kernel's device path of partition `number` of a disk when it has one
// ("/dev/sda1", "/dev/nvme0n1p1"); empty otherwise.
std::string partition_device_path(const std::string& disk_name, int number);

// The whole disks whose bytes make up `device`: the disk itself and the
// disks below a device-mapper or RAID device. A loop device is a disk of its
// own here: files written beside its backing file do not change its bytes.
// Empty when the device is not one the kernel shows in sysfs.
std::vector<dev_t> disks_beneath(dev_t device);

// The files whose bytes the loop devices among `disks` show, as (st_dev,
// st_ino); a write into such a file changes what the loop device reads.
std::vector<std::pair<dev_t, ino_t>> loop_backing_files(const std::vector<dev_t>& disks);

// Where a file written at a path would land.
struct path_disks {
    bool known = false;       // false: the drives cannot be told; `reason` says why
    std::string reason;
    // The whole disks, through device mapping, RAID, loop devices, overlay
    // upper folders and every device of a multi-device file system; empty
    // for file systems in memory or on a network.
    std::vector<dev_t> disks;
    // The files the write would land inside: backing files of loop devices
    // on the way, as (st_dev, st_ino).
    std::vector<std::pair<dev_t, ino_t>> files;
};

// The drives and image files a file written at `path` may land on. A path
// that does not exist yet is judged by its nearest existing parent.
path_disks disks_holding_path(const std::string& path);
