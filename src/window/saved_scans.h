// Saved scans in the window. Every scan keeps its session in the person's
// session folder (RecoveryTask::session_file); here they are listed for
// "Open results...", a scan of a source that has an unfinished one may go
// on from it, and "Save results..." copies the current one elsewhere.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "bridge/scan_session.h"

class RadioGroup;
class wxButton;
class wxListCtrl;
struct RecoveryTask;
struct ShownFolder;

struct SavedScan {
    std::string path;
    scan_session session;  // without its finds and unreadable ranges: read when opened
    uint64_t finds = 0;
    std::time_t saved_at = 0;  // when the file was last written
    long saved_nanoseconds = 0;
};

// The saved scans in `folder` (GetSessionFolder() when empty), the latest
// first; files that are not saved scans are passed over. Only the start of
// each file is read, so that scans of a million finds list at once.
std::vector<SavedScan> ListSavedScans(const wxString& folder = wxString());

// How far a saved scan got: "finished", or "stopped at 42%".
wxString SavedScanState(const scan_session& session);

// Before a scan of `source`: when the latest saved scan of that source (its
// path, place and size; the scan checks the rest) was left unfinished by an
// earlier run of the program, asks whether to go on from there. The file to
// go on from, or empty.
std::string AskToGoOn(wxWindow* parent, const device_node* source);

// Open results, on the source page: a saved scan of an image file gets the
// image's card now (a drive's comes with the listing of the drives).
void OpenSavedScanSource(RecoveryTask* task, const std::string& path);
// The listed card of the source the saved scan `path` was made of, or none
// yet. Once the drives are listed and it is not among them, a card without
// handles is added for it (`stand_in` says so), so that the results are
// shown, read-only.
ShownFolder* FindSavedScanSource(RadioGroup* group, const std::string& path, RecoveryTask* task, bool* stand_in);

// "Save results...": copies the session file `from` to a file the person
// picks. False, with the reason shown, when it could not be written.
bool SaveResultsAs(wxWindow* parent, const std::string& from);

// "Open results...": the saved scans with their source, date, file count
// and state; "Open" takes the one selected.
class SavedScansDialog : public wxDialog {
public:
    enum { ID_LIST = 1 };

    explicit SavedScansDialog(wxWindow* parent, const wxString& folder = wxString());

    // The chosen scan's file, once the dialog ended with wxID_OK.
    std::string ChosenPath() const;
    const std::vector<SavedScan>& Scans() const { return scans_; }
    wxListCtrl* GetList() const { return list_; }
    wxButton* GetOpenButton() const { return open_button_; }

private:
    void OnSelection(wxCommandEvent& event);
    void OnActivated(wxCommandEvent& event);

    std::vector<SavedScan> scans_;
    wxListCtrl* list_ = nullptr;
    wxButton* open_button_ = nullptr;
};
