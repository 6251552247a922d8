// The document formats that report one kind of their family each (compound
// documents by kind, OpenOffice archives) and C sources, without the rows
// that report every kind, over arbitrary bytes, in quick and full mode.
#include "fuzz_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_scan(data, size,
              {{"doc,xls,ppt,sxw,sxc,sxi,cpp", true}, {"doc,xls,ppt,sxw,sxc,sxi,cpp", false}});
    return 0;
}
