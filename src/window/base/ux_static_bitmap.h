// UxStaticBitmap: a static picture that looks painted straight onto its
// parent's background picture. Create it with the base class's Create, give
// it the picture with SetParentBackground, then place it.
#pragma once

#include <wx/generic/statbmpg.h>

#include "window/base/see_through.h"

class UxStaticBitmapBase : public wxGenericStaticBitmap {
public:
    bool HasTransparentBackground() override { return true; }
};

class UxStaticBitmap : public SeeThroughControl<UxStaticBitmapBase> {};
