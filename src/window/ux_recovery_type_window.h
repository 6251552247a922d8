// UxRecoveryTypeWindow: the wizard's first page. Four picture toggles (All,
// Photo, Media, Document), a hint line and "Next", which hides the page and
// tells the source page which file categories to look for.
#pragma once

#include <string>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "domain/lum_observer.h"

class UxCheckButton;
class wxCheckBox;
class UxHyperLinkCtrl;
class UxWordButton;
class wxHyperlinkEvent;

class UxRecoveryTypeWindow : public wxControl, public LumObserver, public LumSubject {
public:
    enum {
        ID_PAGE = 2004,
        ID_ALL = 1,
        ID_PHOTO = 2,
        ID_DOCUMENT = 3,
        ID_MEDIA = 4,
        ID_NEXT = 5,
        ID_OPEN_RESULTS = 6,
    };

    UxRecoveryTypeWindow();

    // `background` is the frame's page-area picture (not owned; it must
    // outlive the page); the page takes its size.
    bool Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                const wxValidator& validator = wxDefaultValidator);
    // Sets the translated captions and their fonts (again after a language change).
    void RefreshLabels();
    // Takes the size of the page picture, which the frame has made anew at
    // a new size: the cards stay centred, "Next" keeps to the bottom left.
    void Resize(const wxSize& size);
    // Shows the page when the source page goes back to it.
    void OnNotify(LumSubject* subject, void* argument) override;

    // The category mask "Next" sends: 1 Photo, 2 Media, 4 Document, 0 for
    // every category (All checked, or nothing checked).
    int CategoryMask() const;

    UxCheckButton* GetAllButton() const { return all_button_; }
    UxCheckButton* GetPhotoButton() const { return photo_button_; }
    UxCheckButton* GetDocumentButton() const { return document_button_; }
    UxCheckButton* GetMediaButton() const { return media_button_; }
    UxWordButton* GetNextButton() const { return next_button_; }
    UxHyperLinkCtrl* GetOpenResultsLink() const { return open_results_link_; }
    // "Rebuild photos cut in pieces": a scan ends by joining the photos a
    // camera wrote around other files; remembered between runs.
    wxCheckBox* GetRebuildBox() const { return rebuild_box_; }
    // Opens a saved scan's results: the source page finds its source.
    void OpenResults(const std::string& session_file);

protected:
    void OnPaint(wxPaintEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnNextSize(wxSizeEvent& event);
    void OnOpenResults(wxHyperlinkEvent& event);

private:
    void PlaceOpenResultsLink();
    void PlaceRebuildBox();
    UxCheckButton* AddCategoryButton(wxWindowID id, const wxString& family, int x, const wxColour& label_colour);

    const wxBitmap* background_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    UxCheckButton* all_button_ = nullptr;
    UxCheckButton* photo_button_ = nullptr;
    UxCheckButton* document_button_ = nullptr;
    UxCheckButton* media_button_ = nullptr;
    int buttons_top_ = 0;
    wxSize base_size_;  // the page's size at creation, for which the positions are laid out
    wxPoint offset_;    // how far the cards and the hint moved with a larger page
    UxWordButton* next_button_ = nullptr;
    UxHyperLinkCtrl* open_results_link_ = nullptr;
    wxCheckBox* rebuild_box_ = nullptr;

    wxDECLARE_DYNAMIC_CLASS(UxRecoveryTypeWindow);
    wxDECLARE_EVENT_TABLE();
};
