// Compound documents (doc, xls, ppt and other OLE files).
#include "engine/extract.h"

extract_result extract_ole(const extract_call& call, std::string_view)
{
    return miss(call, no_resume, "extractor not written yet");
}

