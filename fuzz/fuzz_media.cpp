// The picture and media types over arbitrary bytes, including the entries
// the "all" set leaves out (avi, wav, the pnot entry), in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size,
              {{"-Q", "-q", "-t", "jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,rif"},
               {"-Q", "-t", "jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,rif"}});
    return 0;
}
