// ASF files: Windows Media video and audio (wmv, wma).
#pragma once

#include "engine/walk_source.h"

// The Header Object's File Properties Object gives the file's size; a file
// written as a broadcast leaves it unset, and its length is then the Header,
// the Data Object and the index objects that follow, object by object. The
// Stream Properties Objects name the kind: a video stream makes a wmv, audio
// alone a wma.
walk_result walk_asf(walk_source& source);
