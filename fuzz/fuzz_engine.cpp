// The engine with its "all" set over arbitrary bytes, in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size, {{"-Q", "-q"}, {"-Q"}});
    return 0;
}
