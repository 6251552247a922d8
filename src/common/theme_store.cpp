/*
 * Parses the face file with expat into a process-wide map from element path to a heap FaceValue,
 * then answers lookups as rectangles, points, sizes and colours. The start handler keeps a stack
 * of open element paths and writes each attributed element's values into its slot; the end handler
 * pops. Slots are never removed here, so pointers from FaceLookup stay valid when the file is read
 * again.
 */
#include "common/theme_store.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <expat.h>

#include "common/file_util.h"

namespace {

using FaceMap = std::map<wxString, FaceValue*>;

FaceMap& Store()
{
    // A function-local static, built on first use, so a lookup before LoadFace finds an empty map.
    static FaceMap store;
    return store;
}

// Like atoi, but without its undefined result for numbers out of range.
int ReadInteger(const char* text)
{
    // strtol gives LONG_MAX or LONG_MIN when the text overflows long; the checks then clamp to
    // int, so "99999999999" reads as INT_MAX.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// The paths of the elements open at the parser's position, innermost last.
struct ParseState {
    std::vector<std::string> paths;
};

void XMLCALL OnStartElement(void* user_data, const XML_Char* name, const XML_Char** attributes)
{
    auto* state = static_cast<ParseState*>(user_data);
    // <face><toolwindow x="3"> gives "/face" and then "/face/toolwindow"; an element without
    // attributes still pushes its path, so its children are named under it.
    std::string parent = state->paths.empty() ? std::string() : state->paths.back();
    state->paths.push_back(parent + "/" + name);
    if (!attributes[0])
        return;

    FaceValue value;
    // Expat passes name/value pairs ending in a null name; starting from a fresh FaceValue means
    // attributes not given are 0, even when an earlier element of the same path set them.
    for (int i = 0; attributes[i] && attributes[i + 1]; i += 2) {
        int number = ReadInteger(attributes[i + 1]);
        if (std::strcmp(attributes[i], "x") == 0)
            value.x = number;
        else if (std::strcmp(attributes[i], "y") == 0)
            value.y = number;
        else if (std::strcmp(attributes[i], "width") == 0)
            value.width = number;
        else
            value.height = number;
    }
    FaceValue*& slot = FaceLookup(wxString::FromUTF8(state->paths.back()));
    // Replaced in place, so a pointer handed out earlier stays valid.
    if (slot)
        *slot = value;
    else
        slot = new FaceValue(value);
}

void XMLCALL OnEndElement(void* user_data, const XML_Char*)
{
    auto* state = static_cast<ParseState*>(user_data);
    if (!state->paths.empty())
        state->paths.pop_back();
}

}  // namespace

int LoadFace(const wxString& path)
{
    std::string path_utf8 = path.utf8_string();
    FILE* file = OpenFileUtf8(path_utf8.c_str(), "r");
    if (!file)
        return -1;

    XML_Parser parser = XML_ParserCreate(nullptr);
    ParseState state;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStartElement, OnEndElement);

    char buffer[1024 + 1];
    while (!std::feof(file)) {
        size_t got = std::fread(buffer, 1, 1024, file);
        buffer[got] = '\0';
        if (XML_Parse(parser, buffer, static_cast<int>(got), 0) == XML_STATUS_ERROR) {
            std::fprintf(stderr, "%s at line %lu ->%s\n", XML_ErrorString(XML_GetErrorCode(parser)),
                         static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)), path_utf8.c_str());
            break;
        }
        if (std::ferror(file))
            break;
    }
    // The final call, with no data, tells expat the document has ended.
    XML_Parse(parser, buffer, 0, 1);
    XML_ParserFree(parser);
    std::fclose(file);
    return 0;
}

FaceValue*& FaceLookup(const wxString& key)
{
    return Store()[key];
}

namespace {

FaceValue ValueOf(const wxString& key)
{
    // FaceLookup adds a null slot for an unknown key, so reading an absent key grows the map by
    // one entry.
    const FaceValue* value = FaceLookup(key);
    return value ? *value : FaceValue();
}

}  // namespace

wxRect FaceRect(const wxString& key)
{
    FaceValue value = ValueOf(key);
    return wxRect(value.x, value.y, value.width, value.height);
}

wxPoint FacePosition(const wxString& key)
{
    FaceValue value = ValueOf(key);
    return wxPoint(value.x, value.y);
}

int FaceHeight(const wxString& key)
{
    return ValueOf(key).height;
}

wxColour FaceColour(const wxString& key)
{
    FaceValue value = ValueOf(key);
    // Only the low byte of each field counts: x = 300 gives red 300 & 0xff = 44.
    return wxColour(value.x & 0xff, value.y & 0xff, value.width & 0xff);
}

wxColour FaceColourAlpha(const wxString& key)
{
    FaceValue value = ValueOf(key);
    return wxColour(value.x & 0xff, value.y & 0xff, value.width & 0xff, value.height & 0xff);
}

int FaceTextSize(const wxString& key)
{
    return ValueOf(key).height;
}
