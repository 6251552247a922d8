// The carving engine's entry point.
//
// The engine is shaped like a console program: it takes command words, reads
// the bytes of one source through the source's scan handle, and tells its
// caller everything through one callback. It never opens a file by name and
// never writes one.
#pragma once

#include <cstdint>

struct device_node;
struct found_file;

// Called on the scanning thread with the end of the searched area and the
// position reached (or, with `found`, the find's offset), both as 32-bit
// halves. Returning -2 asks the engine to stop; not returning holds it still.
using scan_callback = int32_t (*)(uint32_t end_low, uint32_t end_high, uint32_t position_low,
                                  uint32_t position_high, found_file* found, void* context);

inline constexpr int32_t scan_stop = -2;

// Searches `partition` as the options in argv[1..argc) say. argv[0] is the
// command name and argv[argc] must be null. Returns 0; an option error, -h
// or an unknown type name end the process, as a console program would.
int32_t carve_main(device_node* partition, char** argv, int argc, scan_callback callback, void* context);

// True when `name` is a type name the -t option takes ("jpg", "vjpeg", "all", ...).
bool is_type_name(const char* name);
