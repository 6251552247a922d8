/*
 * The toolkit gives each event type a distinct number at program start, before any control can
 * send one.
 */
#include "window/base/control_events.h"

const wxEventType uxEVT_RADIOBUTTON_SELECTED = wxNewEventType();
const wxEventType uxEVT_CHECKBOX_TOGGLED = wxNewEventType();
const wxEventType uxEVT_CHECKBUTTON_TOGGLED = wxNewEventType();
const wxEventType EVT_LANGUAGE_CHOSEN = wxNewEventType();
