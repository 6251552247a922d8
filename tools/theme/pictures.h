// Every picture of the default theme, drawn from code.
#pragma once

#include <string>
#include <vector>

#include <wx/image.h>

namespace theme {

struct Picture {
    std::string name; // entry name in the archive, e.g. "image/base/bg.png"
    wxImage image;
};

std::vector<Picture> DrawPictures();

// The application picture at size x size pixels, drawn for that size rather
// than scaled, so the small icons the desktop shows stay sharp.
wxImage DrawApplication(int size);

} // namespace theme
