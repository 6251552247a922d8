// The engine with every category over arbitrary bytes, in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size, {{"", true}, {"", false}});
    return 0;
}
