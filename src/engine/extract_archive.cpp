// Archives: the ZIP family and RAR.
#include "engine/extract.h"

extract_result extract_zip(const extract_call& call, std::string_view)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_rar(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

