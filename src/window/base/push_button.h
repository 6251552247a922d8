// The states and mouse behaviour shared by the themed push buttons
// (UxWordButton, UxBottomWordButton, UxBitmapButton).
#pragma once

class wxMouseEvent;
class wxWindow;

enum UxButtonState {
    StateNormal = 0,   // created, or enabled again
    StateCurrent = 1,  // the mouse is over the button
    StatePressed = 2,  // the left button went down (or double-clicked) on it
    StateReleased = 3, // the left button came up on it while pressed: a click
    StateLeft = 4,     // the mouse left the enabled button
    StateDisabled = 6,
};

// Each function moves `state` and repaints the button at once, the way a
// native button reacts. None captures the mouse.
void PushButtonEnter(wxWindow& button, int& state);
void PushButtonLeave(wxWindow& button, int& state);
void PushButtonDown(wxWindow& button, int& state, bool erase);
// A release on the pressed button is a click: sends wxEVT_BUTTON with the
// button's id through its own handler (so it reaches the parent like a
// native button's). Returns true when it clicked.
bool PushButtonUp(wxWindow& button, int& state, const wxMouseEvent& event);
// Enable(true) gives StateNormal, Enable(false) StateDisabled.
void PushButtonEnable(wxWindow& button, int& state, bool enable);
