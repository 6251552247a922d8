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

class UxStaticText : public UxStaticTextBase {
public:
    UxStaticText();

    void SetParentBackground(const wxBitmap* background) { see_through_.SetParentBackground(background); }
    const SeeThrough& GetSeeThrough() const { return see_through_; }

protected:
    void OnEraseBackground(wxEraseEvent& event);

    SeeThrough see_through_;

private:
    wxDECLARE_EVENT_TABLE();
};
