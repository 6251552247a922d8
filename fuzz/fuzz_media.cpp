// The picture and media formats over arbitrary bytes, with the rif row that
// only a scan by name selects, in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size,
              {{"jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,rif", true}, {"jpg,png,gif,bmp,mpg,avi,wmv,mov,wav,vjpeg,rif", false}});
    return 0;
}
