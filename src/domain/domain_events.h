// The custom event types that carry news to windows. Worker threads only ever
// queue these (never touch a window); all are wxCommandEvents using the int,
// the string, the extra long and the client data.
#pragma once

#include <wx/event.h>
#include <wx/string.h>

class wxWindow;

// Source page: the drives are listed. client data = a new ShownFolder tree of
// them (over its own bridge records), extra long = the listing's number;
// RecoveryController::TakeSources puts them in the task's tree or frees them. Without
// client data: the task's source tree is ready as it stands.
extern const wxEventType EVT_SOURCES_READY;
// Source page: client data = the new ShownFolder of an image file.
extern const wxEventType EVT_IMAGE_SOURCE_ADDED;
// Found-files page, from the scan thread; extra long = the scan's number
// (RecoveryTask::scan_generation) so events of an earlier scan are recognised.
//   client data = the first ShownFile of a new type folder (its parent), or
//   int = percentage 0..100, or
//   int = -1 once at the very end; string = why the source could not be read
//   (empty when it could).
extern const wxEventType EVT_SCAN_PROGRESS;
// Found-files page, from the details worker: the details of more finds are
// ready (ShownFile::Facts). int = how many since the last such event, extra
// long = the scan's number as for EVT_SCAN_PROGRESS. At most about ten a
// second, and one when the worker has caught up with the scan.
extern const wxEventType EVT_FIND_DETAILS;
// Recovery dialog, from the recovery thread:
//   int -1, string "Nothing selected." (translated): no file was copied;
//   int 0, empty string: every ticked file was written;
//   int n > 0: n files could not be written, string = the first one's reason.
//   extra long = the number of files written.
extern const wxEventType EVT_RECOVERY_FINISHED;
// The window that asked for a preview: client data = a PreviewImage the
// handler owns and must delete, or null when the file does not decode.
extern const wxEventType EVT_PREVIEW_READY;
// The top window: string = the version published for this product, empty
// when nothing could be fetched or found.
extern const wxEventType EVT_UPDATE_RESULT;

// Queues a new wxCommandEvent of `type` (id 0) with the given payload to
// `window`'s event handler. Safe from any thread. Returns false, after the
// toolkit's assertion, when there is no window.
bool QueueDomainEvent(wxWindow* window, wxEventType type, int value = 0, const wxString& text = wxString(),
                      void* client_data = nullptr, long extra = 0);
