// Copying a failing source into an image file once, so that the scan and
// every preview and copy can work from the image instead of the dying drive.
//
// The source is a device_node's area: a drive's whole surface, a partition,
// or an image file. Readable bytes land in the image at their offsets; what
// cannot be read stays zeros (a hole in the file). The map beside the image
// (image_map.h, at image_map_path) says which is which, and lets a later run
// go on where this one stopped without reading again what the image has.
//
// Three passes, each only over what the ones before left:
//   1. copy: large reads from the start to the end through the failing-
//      sector reader, which jumps ahead past trouble; what it jumped over or
//      could not read is marked skipped;
//   2. trim: each skipped range is read sector by sector from both of its
//      ends, up to the first sector that fails there;
//   3. scrape: what is left of each skipped range is read in pieces, and a
//      piece that fails sector by sector, so that every sector is either in
//      the image or known to be unreadable.
// A drive fails a sector in seconds; the first pass gets nearly everything
// in a time close to a plain copy, and the later ones may be stopped (and
// resumed) whenever the rest is not worth the wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "bridge/image_map.h"
#include "engine/device_node.h"

// "IMAGE.map": where the map of `image` lies.
std::string image_map_path(const std::string& image);

struct imaging_progress {
    uint64_t size = 0;        // bytes of the source's area, and of the image
    uint64_t read = 0;        // in the image
    uint64_t unreadable = 0;  // known unreadable
    uint64_t skipped = 0;     // passed over, to be narrowed
    uint64_t untried = 0;
    int pass = 1;             // 1 copy, 2 trim, 3 scrape
    uint64_t position = 0;    // where the last read was, from the image's start
    double speed = 0;         // bytes read per second in this run, pauses left out
    double seconds_left = -1; // of the passes to come; -1 while it cannot be told
};

enum class imaging_reply {
    go_on,
    pause,  // asked again in a moment; the map is brought up to date first
    stop,   // the map is written and the imaging ends, to be resumed later
};
// Called after every read with where the imaging stands.
using imaging_callback = std::function<imaging_reply(const imaging_progress&)>;

enum class imaging_end {
    complete,          // every sector is read or known unreadable
    stopped,           // by the callback
    refused,           // nothing was written: see the reason
    source_gone,       // the drive went away (a card pulled out)
    destination_full,  // the image's drive is full
    failed,            // the image or its map could not be written, or the source not read
};

struct imaging_result {
    imaging_end end = imaging_end::failed;
    std::string reason;  // why it did not complete (UTF-8, English)
    imaging_progress last;
};

// Why `image` cannot be written as the image of `source`, or empty when it
// can: its folder must lie on another drive than the source (and it must be
// possible to tell), it is not the source itself, and an existing file there
// must be an image of this source with its map beside it (to be resumed).
// `resumes` says whether it would go on from an earlier run.
std::string imaging_refusal(const device_node* source, const std::string& image, bool* resumes = nullptr);

// Makes (or goes on making) the image of `source` in `image`; see above.
// Writes the map every few seconds, on a pause and at the end, whole (a
// temporary file renamed over the old one): a killed run loses a few seconds
// of reading, never the truth of the map. Every half minute the image is
// synced and then the map, so that a power cut takes back at most the last
// half minute's claims; nothing else waits for the disk, the end included.
imaging_result make_disk_image(const device_node* source, const std::string& image,
                               const imaging_callback& callback);
