// What a disk holds, read from its first bytes with libblkid: the partition
// table, and the file system (type and label) at a given place.
//
// Reading a disk needs the rights to open it; without them these answer
// "nothing found".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct table_partition {
    int number = 0;      // partition number in the table (1 for the first)
    uint64_t start = 0;  // bytes from the start of the disk
    uint64_t size = 0;   // bytes
};

struct partition_table {
    bool found = false;
    int32_t style = 2;  // 0 MBR, 1 GPT, 2 none (or a kind the rest of the program does not know)
    std::vector<table_partition> partitions;
};

struct volume_info {
    std::string type;   // "ext4", "vfat", ...; empty when no file system was recognised
    std::string label;
};

partition_table probe_partition_table(const std::string& disk_path);
// The file system in the `size` bytes from `offset` of `disk_path`.
volume_info probe_volume(const std::string& disk_path, uint64_t offset, uint64_t size);
