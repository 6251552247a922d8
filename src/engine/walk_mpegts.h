// MPEG transport streams (ISO/IEC 13818-1): 188-byte packets as broadcast
// and stored by TV recorders, and the 192-byte packets of camcorders (a
// 4-byte arrival time stamp before each).
#pragma once

#include "engine/walk_source.h"

// A stream starts with a sync byte (0x47) that recurs at the packet spacing,
// at least `mpegts_min_packets` times, in packets whose headers are valid
// and among which the program association table is; it ends before the
// spacing breaks, with the last whole packet of a PID an earlier packet used
// or one that starts a PID's payload, or before a table (program
// association, service description) whose continuity counter does not
// follow the stream's: the next recording's start. 188-byte packets are a ts,
// 192-byte ones an mts.
walk_result walk_mpegts(walk_source& source);

// Fewer packets than this are no stream: the program tables and a part of
// one picture. Random bytes make a run this long once in 2^40 candidates.
inline constexpr uint64_t mpegts_min_packets = 6;
// The program association table comes within this many packets of a
// stream's start (muxers repeat it every tenth of a second or so).
inline constexpr uint64_t mpegts_pat_within = 64;
