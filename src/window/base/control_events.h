// The events the themed controls send. Only the controls and the windows
// built from them know these; the recovery controller's own events are
// elsewhere.
#pragma once

#include <wx/event.h>

// id = the control's id.
extern const wxEventType uxEVT_RADIOBUTTON_SELECTED;
extern const wxEventType uxEVT_CHECKBOX_TOGGLED;  // int = the new state, 0 or 1
extern const wxEventType uxEVT_CHECKBUTTON_TOGGLED;
// Queued to the top window by the title bar's language menu: id = the top
// window's id, int = the chosen language number.
extern const wxEventType EVT_LANGUAGE_CHOSEN;
