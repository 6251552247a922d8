// UxHyperLinkCtrl: the toolkit's generic hyperlink (normal, hover and visited
// colours, wxEVT_HYPERLINK to the parent, the browser when nobody handles it)
// drawn straight onto its parent's background picture. Create it with the
// base class's Create, give it the picture with SetParentBackground, then place it.
#pragma once

#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

#include "window/base/see_through.h"

class UxHyperLinkCtrlBase : public wxGenericHyperlinkCtrl {
public:
    bool HasTransparentBackground() override { return true; }
};

class UxHyperLinkCtrl : public SeeThroughControl<UxHyperLinkCtrlBase> {};
