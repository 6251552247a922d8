// The shape of a frameless window with rounded corners.
#pragma once

#include <wx/region.h>

// The region inside a rounded rectangle of width x height with corner
// `radius`, drawn with hard edges (a softened corner pixel would count as
// inside and square the corner off). For wxNonOwnedWindow::SetShape.
wxRegion RoundedShape(int width, int height, double radius);
