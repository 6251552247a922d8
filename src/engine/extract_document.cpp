// Text documents: PDF, HTML, C source.
#include "engine/extract.h"

extract_result extract_pdf(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_html(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

extract_result extract_source(const extract_call& call)
{
    return miss(call, no_resume, "extractor not written yet");
}

