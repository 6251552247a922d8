// Matroska and WebM files (EBML).
#pragma once

#include "engine/walk_source.h"

// The EBML header (its DocType "matroska" or "webm" names the kind) and the
// Segment after it. A Segment of known size ends the file there; one of
// unknown size (a live recording) is walked element by element, clusters of
// unknown size too, and ends before the first element no Segment holds.
walk_result walk_ebml(walk_source& source);
