// Media extractors: RIFF, ASF, QuickTime, MPEG.
#include "engine/extract.h"

extract_result extract_riff(const extract_call& call, std::string_view)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_asf(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_mov(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_mpeg(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

