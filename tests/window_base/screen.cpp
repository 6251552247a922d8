/*
 * Pump yields to the toolkit with 5 ms sleeps for a stopwatch-timed span; PumpUntil does the same
 * but stops early once done holds.
 */
#include "screen.h"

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
