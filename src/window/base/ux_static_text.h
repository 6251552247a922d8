// UxStaticText: a static text that looks painted straight onto its parent's
// background picture (white unless told otherwise). Create it with the base
// class's Create, give it the picture with SetParentBackground, then place it.
#pragma once

#include <wx/generic/stattextg.h>

#include "window/base/see_through.h"

class UxStaticTextBase : public wxGenericStaticText {
public:
    bool HasTransparentBackground() override { return true; }
};

class UxStaticText : public SeeThroughControl<UxStaticTextBase> {
public:
    UxStaticText() { SetForegroundColour(*wxWHITE); }
};
