// The structure walkers over arbitrary bytes, from the first byte and from
// the second (a source that is not the start of the input).
#include "engine/walk_asf.h"
#include "engine/walk_audio.h"
#include "engine/walk_ebml.h"
#include "engine/walk_flac.h"
#include "engine/walk_isobmff.h"
#include "engine/walk_jpeg.h"
#include "engine/walk_mpegts.h"
#include "engine/walk_riff.h"
#include "engine/walk_source.h"
#include "engine/walk_tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (size_t start = 0; start < 2 && start <= size; ++start) {
        memory_source source(data + start, size - start);
        for (auto walk : {walk_isobmff, walk_tiff, walk_raf, walk_riff, walk_mpegts, walk_ebml, walk_mp3, walk_ogg, walk_flac, walk_asf, walk_jpeg}) {
            walk_result r = walk(source);
            // A find never claims more than the source holds.
            if (r && r.length > source.size())
                __builtin_trap();
            // A file cut by the source's end runs past it, and its kind is known.
            if (r.cut && (r || r.needed <= source.size() || r.kind.empty()))
                __builtin_trap();
        }
    }
    return 0;
}
