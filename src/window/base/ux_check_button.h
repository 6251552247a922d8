// UxCheckButton: a picture toggle (the category page's All, Photo, Media and
// Document). Every left-button press flips it and sends
// uxEVT_CHECKBUTTON_TOGGLED with its id; the receiver asks IsChecked().
#pragma once

#include "window/base/control_events.h"
#include "window/base/ux_toggle_control.h"

class UxCheckButton : public UxToggleControl {
protected:
    void OnToggle(wxMouseEvent& event);

private:
    wxDECLARE_DYNAMIC_CLASS(UxCheckButton);
    wxDECLARE_EVENT_TABLE();
};
