// Finding the source a user named on the command line, and listing them all.
#pragma once

#include <cstdio>
#include <string>

#include "bridge/bridge.h"

struct chosen_source {
    device_node* root = nullptr;  // the tree to free with free_device_tree
    device_node* node = nullptr;  // the drive, partition or image node to scan
};

// The node for `path`: a drive or one of its partitions when the path names
// a block device the bridge lists, else an image source over the path.
// False with `error` set when the path is neither a device nor a file.
bool choose_source(const std::string& path, chosen_source* chosen, std::string* error);

// Why a source without read handles cannot be scanned, for the user.
std::string unreadable_source_text(const std::string& path, int error);

// The source tree for --list: drives, partitions, sizes, file systems and
// mount points.
void print_source_tree(FILE* out, const device_node* root);
