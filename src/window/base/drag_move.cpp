/*
 * Moves a target window by the pointer: a press captures the mouse and records the offset, motion
 * moves the target by it, and a release frees the capture.
 */
#include "window/base/drag_move.h"

#include <wx/event.h>
#include <wx/window.h>

void DragMove::OnLeftDown(wxWindow& control, wxWindow& target, const wxMouseEvent& event)
{
    if (!control.HasCapture())
        control.CaptureMouse();
    // Example: a pointer at client (10, 5) of a control whose client origin is at screen (100, 50)
    // is at screen (110, 55). A target at (90, 40) gives an offset of (20, 15), which OnMotion
    // subtracts to keep that spot under the pointer.
    offset_ = control.ClientToScreen(event.GetPosition()) - target.GetPosition();
}

void DragMove::OnMotion(wxWindow& control, wxWindow& target, const wxMouseEvent& event)
{
    if (!event.Dragging() || !event.LeftIsDown() || !control.HasCapture())
        return;
    target.Move(control.ClientToScreen(event.GetPosition()) - offset_);
}

void DragMove::OnLeftUp(wxWindow& control)
{
    if (control.HasCapture())
        control.ReleaseMouse();
}
