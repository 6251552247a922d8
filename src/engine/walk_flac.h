// FLAC files.
#pragma once

#include "engine/walk_source.h"

// "fLaC", its metadata blocks (STREAMINFO first), then audio frames. FLAC
// frames carry no length, so each is read through: its header (checked by
// its CRC-8), its subframes and their residuals to the frame's end, where
// the CRC-16 must match and the next frame, numbered next, begins. The file
// ends after the frame that completes STREAMINFO's sample count, or before
// the first bytes that are no such frame.
walk_result walk_flac(walk_source& source);
