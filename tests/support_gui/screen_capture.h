// Reading back what the X server shows, for the window tests: the toolkit
// cannot read the screen on GTK 3, so ImageMagick's import does it.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

// Writes the screen rectangle `rect` as a PNG file at `path`.
bool CaptureScreen(const wxRect& rect, const wxString& path);

// The screen rectangle `rect` as an image; an invalid image when it cannot be read.
wxImage ScreenImage(const wxRect& rect);

class wxWindow;
// What the screen shows of `window`'s client area once it has painted. A
// screen that cannot be read fails the running test and gives a blank image.
wxImage Grab(wxWindow* window);
