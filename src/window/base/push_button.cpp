#include "window/base/push_button.h"

#include <wx/event.h>
#include <wx/window.h>

namespace {

void Show(wxWindow& button, int& state, int new_state, bool erase)
{
    state = new_state;
    button.Refresh(erase);
    button.Update();
}

} // namespace

void PushButtonEnter(wxWindow& button, int& state)
{
    Show(button, state, StateCurrent, true);
}

void PushButtonLeave(wxWindow& button, int& state)
{
    if (button.IsEnabled())
        Show(button, state, StateLeft, true);
}

void PushButtonDown(wxWindow& button, int& state, bool erase)
{
    Show(button, state, StatePressed, erase);
}

bool PushButtonUp(wxWindow& button, int& state, const wxMouseEvent& event)
{
    if (state != StatePressed)
        return false;
    // GTK keeps delivering the mouse to the window that saw the press, so a
    // release away from the button can arrive here while the leave has not
    // been seen yet; it is no click.
    if (!wxRect(button.GetClientSize()).Contains(event.GetPosition()))
        return false;
    Show(button, state, StateReleased, true);
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.ProcessWindowEvent(click);
    return true;
}

void PushButtonEnable(wxWindow& button, int& state, bool enable)
{
    Show(button, state, enable ? StateNormal : StateDisabled, false);
}
