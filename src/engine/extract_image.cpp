// Picture extractors: JPEG, GIF, PNG, BMP.
#include "engine/extract.h"

extract_result extract_jpeg(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_gif(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_png(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_bmp(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

