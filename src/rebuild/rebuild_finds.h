// After a scan: the JPEG finds another file cut short, and the films whose
// index puts chunks where other bytes lie, are joined again from their
// pieces where the clusters no find claims hold them (see jpeg_rebuild.h,
// movie_rebuild.h); each one rebuilt takes its pieces, its whole length, and
// is no longer cut. Reads through the source's copy handle.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "inspect/find_content.h"
#include "rebuild/jpeg_rebuild.h"
#include "rebuild/movie_rebuild.h"

struct rebuild_summary {
    size_t cut_photos = 0;  // JPEG finds cut short where another file starts
    size_t rebuilt = 0;     // of them, joined whole again
    size_t cut_films = 0;   // MP4/MOV finds whose index points at other bytes
    size_t rebuilt_films = 0;
    uint64_t cluster_size = 0;  // the grid the pieces were looked for on; 0: none could be told
};

// The finds in the type folders of `source` from `first_folder` on (none:
// all of them). `going_on`, when given, is asked before each cut find is
// tried (how many were tried, of how many, photos first): false ends the
// rebuilding there, the finds not yet tried left as they are. `records`,
// when given, is held while a find's record changes: threads that read the
// finds meanwhile copy a record under it.
rebuild_summary rebuild_cut_finds(device_node* source, device_node* first_folder,
                                   const rebuild_limits& limits = {},
                                   const std::function<bool(size_t tried, size_t of)>& going_on = {},
                                   std::mutex* records = nullptr);

// A find's bytes on its source, its pieces joined when it was rebuilt.
std::unique_ptr<find_content> content_of(const found_file* found);
