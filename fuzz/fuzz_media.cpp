// The picture and media formats over arbitrary bytes, with the rif row that
// only a scan by name selects, in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* media = "jpg,png,gif,bmp,heic,webp,tif,raf,mpg,avi,wmv,mov,wav,vjpeg,ts,mts,mkv,mp3,flac,ogg,rif";
    fuzz_scan(data, size, {{media, true}, {media, false}});
    return 0;
}
