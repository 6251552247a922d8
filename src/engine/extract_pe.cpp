// Windows programs and libraries (PE).
#include "engine/extract.h"

extract_result extract_pe(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

