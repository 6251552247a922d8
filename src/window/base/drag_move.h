// Moving a window by dragging another (or itself) with the left button.
#pragma once

#include <wx/gdicmn.h>

class wxMouseEvent;
class wxWindow;

class DragMove {
public:
    // `control` receives the mouse; `target` is the window that moves.
    // Left down captures the mouse and notes where the pointer holds the target.
    void OnLeftDown(wxWindow& control, wxWindow& target, const wxMouseEvent& event);
    // Moves the target along while the left button drags and the control has the capture.
    void OnMotion(wxWindow& control, wxWindow& target, const wxMouseEvent& event);
    // Ends the drag, wherever the pointer is.
    void OnLeftUp(wxWindow& control);

    const wxPoint& Offset() const { return offset_; }

private:
    wxPoint offset_; // the pointer's position relative to the target's origin
};
