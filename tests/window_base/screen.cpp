#include "screen.h"

#include <cstdlib>
#include <iterator>

#include <wx/app.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

void Pump(int ms)
{
    wxStopWatch watch;
    do {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    } while (watch.Time() < ms);
}

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    wxStopWatch watch;
    while (!done() && watch.Time() < ms) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return done();
}

bool CaptureScreen(const wxRect& rect, const wxString& path)
{
    const char* display = std::getenv("DISPLAY");
    wxString geometry = wxString::Format("%dx%d+%d+%d", rect.width, rect.height, rect.x, rect.y);
    const wxString arguments[] = {"import", "-display", display ? display : ":0", "-window", "root",
                                  "-crop", geometry, "+repage", path};
    const wchar_t* argv[std::size(arguments) + 1] = {};
    for (size_t i = 0; i < std::size(arguments); ++i)
        argv[i] = arguments[i].wc_str();
    return wxExecute(argv, wxEXEC_SYNC | wxEXEC_NOEVENTS) == 0;
}
