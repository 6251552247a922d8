/*
 * Defines the custom event types, each given its own id by the toolkit at static initialisation,
 * and the helper that fills a command event and posts it to a window.
 */
#include "domain/domain_events.h"

#include <wx/window.h>

const wxEventType EVT_SOURCES_READY = wxNewEventType();
const wxEventType EVT_IMAGE_SOURCE_ADDED = wxNewEventType();
const wxEventType EVT_SCAN_PROGRESS = wxNewEventType();
const wxEventType EVT_FIND_DETAILS = wxNewEventType();
const wxEventType EVT_RECOVERY_FINISHED = wxNewEventType();
const wxEventType EVT_PREVIEW_READY = wxNewEventType();
const wxEventType EVT_UPDATE_RESULT = wxNewEventType();

bool QueueDomainEvent(wxWindow* window, wxEventType type, int value, const wxString& text, void* client_data,
                      long extra)
{
    wxCHECK_MSG(window, false, "need an object to queue event for");
    auto* event = new wxCommandEvent(type, 0);
    event->SetInt(value);
    // A copy of its own: the event crosses threads.
    event->SetString(text.Clone());
    event->SetClientData(client_data);
    event->SetExtraLong(extra);
    // wxQueueEvent takes ownership of the heap event and posts it for the window's thread to
    // handle, so no delete follows here.
    wxQueueEvent(window->GetEventHandler(), event);
    return true;
}
