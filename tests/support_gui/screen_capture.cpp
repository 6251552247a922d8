#include "support_gui/screen_capture.h"

#include <cstdlib>
#include <iterator>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

bool CaptureScreen(const wxRect& rect, const wxString& path)
{
    const char* display = std::getenv("DISPLAY");
    wxString geometry = wxString::Format("%dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
    const wxString arguments[] = {"import", "-display", display ? display : ":0", "-window", "root",
                                  "-crop",  geometry,   "+repage",                  "png:" + path};
    const wchar_t* argv[std::size(arguments) + 1] = {};
    for (size_t i = 0; i < std::size(arguments); ++i)
        argv[i] = arguments[i].wc_str();
    return wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0;
}

wxImage ScreenImage(const wxRect& rect)
{
    wxString file = wxFileName::CreateTempFileName("norvane-screen");
    wxImage image;
    if (CaptureScreen(rect, file)) {
        wxLogNull quiet;
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    }
    wxRemoveFile(file);
    return image;
}
