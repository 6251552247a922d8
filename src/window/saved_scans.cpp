/*
 * Finds the session files that scans leave and reads only the start of each one. It serves them to
 * the window in four ways: a list with the latest first, a question before a new scan of a source
 * that has an unfinished scan, the source card on which a saved scan's results are shown, and a
 * copy to a file the person picks. A file whose header does not read is skipped, or the call ends
 * with nothing. Sources are matched by absolute path, so a link and its target count as one.
 */
#include "window/saved_scans.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_radio_button.h"
#include "engine/device_node.h"
#include "window/message_box.h"

namespace {

wxString TextOf(const std::string& utf8)
{
    // The length is passed, so the whole byte string is converted rather than stopping at a first
    // null byte.
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

wxString DateText(std::time_t when)
{
    std::tm local{};
    char text[40] = "";
    // When the local time cannot be worked out, the text stays empty and an empty string is
    // returned.
    if (localtime_r(&when, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return wxString::FromAscii(text);
}

std::string AbsolutePath(const std::string& path)
{
    // realpath resolves links and relative parts. When it fails, as for a path that no longer
    // exists, the path is kept as given. The buffer realpath allocates is freed below, and freeing
    // null does nothing.
    char* absolute = ::realpath(path.c_str(), nullptr);
    std::string result = absolute ? absolute : path;
    std::free(absolute);
    return result;
}

}  // namespace

std::vector<SavedScan> ListSavedScans(const wxString& folder)
{
    // An empty folder means the person's session folder.
    const wxString where = folder.empty() ? GetSessionFolder() : folder;
    std::vector<SavedScan> scans;
    wxDir dir(where);
    wxString name;
    // A folder that cannot be opened gives an empty list.
    if (!dir.IsOpened())
        return scans;
    for (bool more = dir.GetFirst(&name, "*.session", wxDIR_FILES); more; more = dir.GetNext(&name)) {
        SavedScan scan;
        scan.path = (where + "/" + name).utf8_string();
        std::string error;
        struct stat st {};
        // A file that cannot be statted, or whose header does not read, is left out with no error
        // reported.
        if (::stat(scan.path.c_str(), &st) != 0 || !read_session_header(scan.path, &scan.session, &scan.finds, &error))
            continue;
        // Keeping the nanoseconds lets two scans saved in the same second still sort apart.
        scan.saved_at = st.st_mtim.tv_sec;
        scan.saved_nanoseconds = st.st_mtim.tv_nsec;
        scans.push_back(std::move(scan));
    }
    // Latest first, by seconds and then by nanoseconds. For example, two files written in the same
    // second at .2 s and .7 s put the .7 s file first. AskToGoOn relies on this order to meet the
    // latest scan of a source first.
    std::sort(scans.begin(), scans.end(),
              [](const SavedScan& a, const SavedScan& b) {
                  return a.saved_at != b.saved_at ? a.saved_at > b.saved_at
                                                  : a.saved_nanoseconds > b.saved_nanoseconds;
              });
    return scans;
}

wxString SavedScanState(const scan_session& session)
{
    if (session.finished)
        return _("finished");
    // Whole percent, rounded down: 42.9 GB reached of 100 GB gives 42. A source of size 0 shows
    // 0%.
    const unsigned percent =
        session.source.size ? static_cast<unsigned>(session.reached * 100 / session.source.size) : 0;
    return wxString::Format(_("stopped at %u%%"), percent);
}

namespace {

// When this run of the program began: the scans it stopped itself are not
// offered to go on with.
const std::time_t g_run_started = std::time(nullptr);

}  // namespace

std::string AskToGoOn(wxWindow* parent, const device_node* source)
{
    if (!source)
        return {};
    // Made absolute so it can be compared with the path stored in the session.
    const std::string path = AbsolutePath(source->device_path);
    for (const SavedScan& scan : ListSavedScans()) {
        const source_fingerprint& saved = scan.session.source;
        // A saved scan of the same path at another start or size is a different source, so it is
        // passed over.
        if (saved.path != path || saved.start != source->start_offset || saved.size != source->size)
            continue;
        // Only the latest scan of the source counts: a finished one means
        // there is nothing to go on with. One this run stopped (Stop, Back)
        // was stopped before the person's eyes: a new scan starts afresh.
        // What an earlier run left (closed, killed, crashed, or stopped) is
        // offered.
        if (scan.session.finished || scan.session.reached == 0 || scan.saved_at >= g_run_started)
            return {};
        // The division is by at least 1, so a saved size of 0 cannot divide by zero.
        const wxString question = wxString::Format(
            _("A scan of %s was stopped on %s at %u%%, with %zu files found.\nGo on from there, or start again?"),
            TextOf(saved.path), DateText(scan.saved_at),
            static_cast<unsigned>(scan.session.reached * 100 / std::max<uint64_t>(saved.size, 1)),
            static_cast<size_t>(scan.finds));
        // Any answer other than Go on, including closing the question, starts a new scan.
        if (ShowQuestion(question, _("Go on"), _("Start again"), parent) == wxID_YES)
            return scan.path;
        return {};
    }
    return {};
}

void OpenSavedScanSource(RecoveryTask* task, const std::string& path)
{
    scan_session session;
    uint64_t finds = 0;
    std::string error;
    // A header that does not read leaves the task as it is.
    if (!read_session_header(path, &session, &finds, &error))
        return;
    struct stat st {};
    // A block device is left to the drive listing. Anything else, including a path that stat
    // cannot reach, is opened as an image file.
    if (::stat(session.source.path.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return;
    RecoveryController::Instance()->OpenImageFile(task, TextOf(session.source.path));
}

ShownFolder* FindSavedScanSource(RadioGroup* group, const std::string& path, RecoveryTask* task, bool* stand_in)
{
    scan_session session;
    uint64_t finds = 0;
    std::string error;
    if (!group || !read_session_header(path, &session, &finds, &error))
        return nullptr;
    const source_fingerprint& saved = session.source;
    // Each button is taken as a disk radio button. A drive's card must match both the absolute
    // path and the start, while an image's card matches on the path alone.
    for (int i = 0; i < group->count; ++i) {
        ShownFolder* card = static_cast<UxDiskRadioButton*>(group->buttons[i])->GetPartition();
        const device_node* record = card ? card->record : nullptr;
        if (record && AbsolutePath(record->device_path) == saved.path &&
            (record->start_offset == saved.start || record->image))
            return card;
    }
    // Here task and stand_in are read, so both must point to live objects. This runs only when the
    // source listing is done and *stand_in is still false. A block device that no card matched is
    // then opened as an image, and *stand_in is set so later calls do not open it again.
    if (!task->looking_for_sources && !*stand_in) {
        struct stat st {};
        if (::stat(saved.path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
            *stand_in = true;
            RecoveryController::Instance()->OpenImageFile(task, TextOf(saved.path));
        }
    }
    return nullptr;
}

bool SaveResultsAs(wxWindow* parent, const std::string& from)
{
    scan_session session;
    std::string error;
    // The whole session is read, finds included, then written anew to the chosen path. An empty
    // path or a failed read shows the warning instead.
    if (from.empty() || !read_session(from, &session, &error)) {
        ShowMessage(_("There are no results to save yet."), wxOK | wxICON_WARNING, parent);
        return false;
    }
    wxFileDialog dialog(parent, _("Save results"), GetDocumentsFolder(), "results.session",
                        _("Saved scans (*.session)|*.session"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // Cancelling returns false without any message.
    if (dialog.ShowModal() == wxID_CANCEL)
        return false;
    if (!write_session(dialog.GetPath().utf8_string(), session, &error)) {
        ShowMessage(TextOf(error), wxOK | wxICON_WARNING, parent);
        return false;
    }
    return true;
}

SavedScansDialog::SavedScansDialog(wxWindow* parent, const wxString& folder)
    : wxDialog(parent, wxID_ANY, _("Open results"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
    // The scans are listed once, and the rows below are inserted in this order, so row i is
    // scans_[i].
    scans_ = ListSavedScans(folder);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY,
                                scans_.empty() ? _("No scan was saved yet: every scan is saved as it ends.")
                                               : _("Every scan is saved as it goes. Choose one to see its results:")),
               0, wxALL, 10);
    list_ = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxSize(640, 260), wxLC_REPORT | wxLC_SINGLE_SEL);
    list_->AppendColumn(_("Source"), wxLIST_FORMAT_LEFT, 260);
    list_->AppendColumn(_("Saved"), wxLIST_FORMAT_LEFT, 130);
    list_->AppendColumn(_("Files"), wxLIST_FORMAT_RIGHT, 70);
    list_->AppendColumn(_("Scan"), wxLIST_FORMAT_LEFT, 140);
    for (size_t i = 0; i < scans_.size(); ++i) {
        const SavedScan& scan = scans_[i];
        wxString source = TextOf(scan.session.source.path);
        // A source that began past byte 0 shows where it began, since one path can have scans at
        // several starts.
        if (scan.session.source.start)
            source += wxString::Format(_(" (from byte %llu)"),
                                       static_cast<unsigned long long>(scan.session.source.start));
        const long row = list_->InsertItem(static_cast<long>(i), source);
        list_->SetItem(row, 1, DateText(scan.saved_at));
        list_->SetItem(row, 2, wxString::Format("%llu", static_cast<unsigned long long>(scan.finds)));
        list_->SetItem(row, 3, SavedScanState(scan.session));
    }
    sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    auto* buttons = new wxStdDialogButtonSizer;
    open_button_ = new wxButton(this, wxID_OK, _("Open"));
    buttons->AddButton(open_button_);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, _("Cancel")));
    buttons->Realize();
    sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
    SetSizerAndFit(sizer);
    // The latest scan is selected at once, so Open works without a click.
    if (!scans_.empty())
        list_->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // With no scans, the Open button stays disabled.
    open_button_->Enable(!scans_.empty());
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, &SavedScansDialog::OnSelection, this);
    list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &SavedScansDialog::OnSelection, this);
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &SavedScansDialog::OnActivated, this);
    // The source column takes the width the others leave, so that no empty
    // column shows on the right and long paths get what room there is.
    list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // For example, a client width of 640, less 130, 70 and 140, leaves 300 for the source
        // column, which never goes below 160. Skip lets the list do its own sizing as well.
        int rest = list_->GetClientSize().GetWidth();
        for (int column = 1; column < list_->GetColumnCount(); ++column)
            rest -= list_->GetColumnWidth(column);
        list_->SetColumnWidth(0, std::max(rest, 160));
        event.Skip();
    });
    CentreOnParent();
}

std::string SavedScansDialog::ChosenPath() const
{
    // This is the single selected row, or -1 when none is selected. The bounds check keeps a row
    // that has no scan from indexing past scans_.
    const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    return row >= 0 && static_cast<size_t>(row) < scans_.size() ? scans_[static_cast<size_t>(row)].path
                                                                  : std::string();
}

void SavedScansDialog::OnSelection(wxCommandEvent&)
{
    // Open is enabled only while a row is selected.
    open_button_->Enable(!ChosenPath().empty());
}

void SavedScansDialog::OnActivated(wxCommandEvent&)
{
    // Activating a row ends the dialog the same way Open does, and ChosenPath then reads the
    // selected row.
    EndModal(wxID_OK);
}
