/*
 * Reads screen pixels back for window tests by running ImageMagick's import on the X display and
 * loading the PNG it writes. Grab first lets a window paint, then captures its client area.
 */
#include "support_gui/screen_capture.h"

#include <cstdlib>
#include <iterator>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/window.h>

bool CaptureScreen(const wxRect& rect, const wxString& path)
{
    const char* display = std::getenv("DISPLAY");
    // Geometry in X form: a 200×100 rectangle at 10,20 is "200x100+10+20"; +repage drops the crop
    // offset from the PNG.
    wxString geometry = wxString::Format("%dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
    const wxString arguments[] = {"import", "-display", display ? display : ":0", "-window", "root",
                                  "-crop",  geometry,   "+repage",                  "png:" + path};
    // One extra null element ends the argument list.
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
        // Silences the load error of a missing or broken file; callers check IsOk instead.
        wxLogNull quiet;
        image.LoadFile(file, wxBITMAP_TYPE_PNG);
    }
    wxRemoveFile(file);
    return image;
}

wxImage Grab(wxWindow* window)
{
    window->Refresh();
    window->Update();
    wxStopWatch painting;
    // Keeps handling events for 80 ms so queued paints reach the X server before the capture.
    while (painting.Time() < 80) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    wxSize size = window->GetClientSize();
    // The client area's top-left corner in screen coordinates, since import reads the root window.
    wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
    wxImage shot = ScreenImage(wxRect(origin, size));
    EXPECT_TRUE(shot.IsOk() && shot.GetSize() == size) << "could not read the screen (ImageMagick's import)";
    return shot.IsOk() ? shot : wxImage(size);
}
