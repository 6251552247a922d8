// Where a source's clusters begin: a file system hands out whole clusters,
// so a file cut in pieces is cut at their edges, and its next piece starts
// on one. Read from the file system's boot block when the source has one
// (FAT, exFAT, NTFS, ext2/3/4), else from where the finds start (every file
// starts on a cluster, so they share the grid).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/device_node.h"
#include "inspect/find_content.h"

using extent = found_piece;

// Clusters start at phase + k * size. A size of 0: no grid could be told.
struct cluster_grid {
    uint64_t size = 0;
    uint64_t phase = 0;

    // The first cluster start at or after `at`, and the last at or before it.
    uint64_t up(uint64_t at) const;
    uint64_t down(uint64_t at) const;
    bool on_edge(uint64_t at) const { return size != 0 && down(at) == at; }
};

// From the boot block at the source's start.
cluster_grid grid_from_file_system(find_content& source);
// From the finds' starts: the largest power of two from 512 to 64 KiB that
// nine in ten of them agree on, with the remainder most of them share.
cluster_grid grid_from_finds(const std::vector<extent>& finds);
