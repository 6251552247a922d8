// Letting the toolkit run, and reading back what the X server shows.
#pragma once

#include <functional>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "support_gui/screen_capture.h"

// Lets the toolkit deliver what is pending for `ms` milliseconds.
void Pump(int ms = 60);
// Pumps until `done` holds or `ms` passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int ms = 2000);

