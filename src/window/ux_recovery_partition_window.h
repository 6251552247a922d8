// UxRecoveryPartitionWindow: the wizard's second page. It lists every drive
// with one selectable card per partition (name, size, usage bar) and one for
// the drive's whole surface, adds disk-image files as further sources, and
// hands the chosen source to the found-files page ("Scan") or goes back to
// the category page ("Back"). The drives are looked for on a worker thread;
// meanwhile the page says so, and images can already be imported.
// It owns the RecoveryTask that the later steps share.
#pragma once

#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/scrolwin.h>

#include "domain/lum_observer.h"

class RadioGroup;
class wxButton;
class UxHyperLinkCtrl;
class UxWordButton;
class wxHyperlinkEvent;
class wxSizer;
class wxStaticText;
struct ShownFolder;
struct RecoveryTask;

class UxRecoveryPartitionWindow : public wxControl, public LumObserver, public LumSubject {
public:
    enum {
        ID_PAGE = 2005,
        ID_BACK = 1,
        ID_SCAN = 2,
        ID_IMPORT = 3,
        ID_RESTART = 4,
        ID_SAVE_IMAGE = 5,
        ID_FIRST_SOURCE = 20,
    };

    // Creates the task; nothing visible yet.
    UxRecoveryPartitionWindow();
    // Frees the source tree and the task.
    ~UxRecoveryPartitionWindow() override;

    // `background` is the frame's page-area picture (not owned; it must
    // outlive the page); the page takes its size.
    bool Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                const wxValidator& validator = wxDefaultValidator);
    // Sets the translated captions of "Back", "Scan" and the import link.
    void RefreshLabels();
    // Takes the size of the page picture, made anew at a new size: the
    // list of sources grows with it.
    void Resize(const wxSize& size);
    // MSG_TYPES_CHOSEN: keeps the mask, lists the sources and shows the page.
    // Any other code (back from the found-files page): shows the page as it was.
    void OnNotify(LumSubject* subject, void* argument) override;

    // Adds a disk-image file as a source, as the import link does after its
    // file dialog; the block appears, selected, when EVT_IMAGE_SOURCE_ADDED
    // arrives. The image is listed again each time the page is shown, until
    // the program ends.
    void ImportImage(const wxString& path);

    RecoveryTask* GetTask() const { return task_; }
    RadioGroup* GetSourceGroup() const { return group_; }
    wxScrolled<wxWindow>* GetSourceList() const { return source_list_; }
    // Shown when a drive could not be opened for lack of rights.
    wxWindow* GetRightsNotice() const { return rights_notice_; }
    // On the notice, for a program without rights: starts it again through pkexec.
    wxButton* GetRestartButton() const { return restart_button_; }
    // How the page tells whether the program runs as root (no restart button
    // then); a test that runs as root plays a person without rights. Null
    // brings back the process's own answer.
    using RootCheck = bool (*)();
    static void SetRootCheck(RootCheck check);
    // Shown while the drives are looked for.
    wxWindow* GetLookingNotice() const { return looking_notice_; }
    bool IsLookingForSources() const;
    UxWordButton* GetBackButton() const { return back_button_; }
    UxWordButton* GetScanButton() const { return scan_button_; }
    UxHyperLinkCtrl* GetImportLink() const { return import_link_; }
    // "Save a disk image...": the selected drive, partition or whole disk into an image file.
    UxHyperLinkCtrl* GetSaveImageLink() const { return save_image_link_; }

protected:
    void OnPaint(wxPaintEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnScan(wxCommandEvent& event);
    void OnImport(wxHyperlinkEvent& event);
    void OnSaveImage(wxHyperlinkEvent& event);
    void OnSourcesReady(wxCommandEvent& event);
    void OnImageSourceAdded(wxCommandEvent& event);
    void OnScanSize(wxSizeEvent& event);
    void OnSourceSelected(wxCommandEvent& event);
    void OnRestart(wxCommandEvent& event);

private:
    // Adds the title of `drive` and a row of cards, one per partition, to
    // `blocks`; the cards get window ids from `id` on.
    void AddBlock(wxSizer* blocks, ShownFolder* drive, int& id);
    void AddRightsNotice(wxSizer* blocks);
    void AddLookingNotice(wxSizer* blocks);
    // (Re)builds the list from the task's source tree, keeping the selected
    // source selected when it is still listed (else the first card).
    void BuildSourceList();
    void FitSourceList();
    void ClearSourceList();
    // Keeps which source was selected, by its path and name, for when the list is built anew.
    void RememberChoice();
    static bool IsImageCard(const ShownFolder* source, const wxString& path);

    const wxBitmap* background_ = nullptr;
    wxColour frame_colour_;
    UxWordButton* back_button_ = nullptr;
    UxWordButton* scan_button_ = nullptr;
    UxHyperLinkCtrl* import_link_ = nullptr;
    UxHyperLinkCtrl* save_image_link_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    RadioGroup* group_ = nullptr;
    wxScrolled<wxWindow>* source_list_ = nullptr;
    wxWindow* rights_notice_ = nullptr;  // inside the source list
    wxButton* restart_button_ = nullptr;  // on the notice
    wxWindow* looking_notice_ = nullptr;  // inside the source list
    wxStaticText* looking_text_ = nullptr;
    RecoveryTask* task_;
    std::vector<wxString> imported_;  // every image imported since the program started, in order
    wxString pending_image_;          // imported, to be selected once its card is listed
    std::string pending_results_;     // a saved scan to open once its source is listed (Open results)
    bool results_stand_in_ = false;   // its source is not here: a card without handles stands in
    bool OpenPendingResults();
    wxString remembered_choice_;      // the selected source's device path when the page was left
    wxString remembered_name_;

    wxDECLARE_DYNAMIC_CLASS(UxRecoveryPartitionWindow);
    wxDECLARE_EVENT_TABLE();
};

// True when `source` (a drive, partition or image) could not be opened
// because reading it needs administrator rights.
bool NeedsAdministratorRights(const ShownFolder* source);
