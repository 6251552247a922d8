/*
 * Flips a picture toggle on each left press, repaints it at once and sends the toggle event
 * synchronously, so a handler asking IsChecked() sees the new state already drawn.
 */
#include "window/base/ux_check_button.h"

#include "window/base/control_events.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxCheckButton, wxControl);

wxBEGIN_EVENT_TABLE(UxCheckButton, UxToggleControl)
    EVT_LEFT_DOWN(UxCheckButton::OnToggle)
wxEND_EVENT_TABLE()

void UxCheckButton::OnToggle(wxMouseEvent&)
{
    checked_ = !checked_;
    Refresh(false);
    Update();
    wxCommandEvent toggled(uxEVT_CHECKBUTTON_TOGGLED, GetId());
    ProcessWindowEvent(toggled);
}
