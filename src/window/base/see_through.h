// The see-through look of UxStaticText, UxStaticBitmap and UxHyperLinkCtrl:
// each erases its background with the piece of its parent's background
// picture that lies under it, and its drawn-in-place base class then paints
// the text, picture or link over that piece. On GTK the toolkit's generic
// controls are used, since they have a window of their own to draw into and
// paint themselves over what the erase step left.
#pragma once

#include <wx/bitmap.h>
#include <wx/event.h>

#include "window/base/background_band.h"

class wxWindow;

class SeeThrough {
public:
    // The parent's whole background picture (the one it draws at its own
    // (0, 0)); not owned, it must outlive the control.
    void SetParentBackground(const wxBitmap* background) { background_ = background; }
    const wxBitmap* GetParentBackground() const { return background_; }

    // Draws the band under `control` on the erase event's device context.
    // Without a background, or off the picture, the event is skipped and the
    // toolkit erases as usual.
    void Erase(wxWindow& control, wxEraseEvent& event);

    const BackgroundBand& Band() const { return band_; }

private:
    const wxBitmap* background_ = nullptr;
    BackgroundBand band_;
};

// A control of class `Base` (which paints its own content without filling
// its background) made see-through. Give it the parent's picture with
// SetParentBackground before it is shown.
template <class Base>
class SeeThroughControl : public Base {
public:
    SeeThroughControl()
    {
        this->SetBackgroundStyle(wxBG_STYLE_ERASE);
        this->Bind(wxEVT_ERASE_BACKGROUND, &SeeThroughControl::OnEraseBackground, this);
    }

    void SetParentBackground(const wxBitmap* background) { see_through_.SetParentBackground(background); }
    const SeeThrough& GetSeeThrough() const { return see_through_; }

protected:
    void OnEraseBackground(wxEraseEvent& event) { see_through_.Erase(*this, event); }

    SeeThrough see_through_;
};
