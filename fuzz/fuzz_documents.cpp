// The document types outside the engine's "all" set (compound documents by
// kind, OpenOffice archives, C source) over arbitrary bytes, in quick and
// full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size,
              {{"-Q", "-q", "-t", "doc,xls,ppt,sxw,sxc,sxi,cpp"}, {"-Q", "-t", "doc,xls,ppt,sxw,sxc,sxi,cpp"}});
    return 0;
}
