// AboutDialogBase: a frameless themed dialog with rounded corners whose whole
// face is a theme picture: its title in white at the top left, its own
// minimize and close buttons at the top right, an "Ok" button at the bottom
// right, and drag-to-move on any free spot. Its content is the About box:
// the application picture, product name and version, a rights line and a
// link to the home page. Derived dialogs replace CreateContent or
// CreateOkButton.
#pragma once

#include <memory>

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include "window/base/drag_move.h"

class wxButton;

class AboutDialogBase : public wxDialog {
public:
    enum {
        ID_CLOSE = 2,
        ID_MINIMIZE = 3,
        ID_OK = 5100,
    };

    AboutDialogBase();
    ~AboutDialogBase() override;

    // Takes ownership of `background` (may be null: a plain dialog then).
    virtual bool Create(wxBitmap* background, wxWindow* parent, wxWindowID id, const wxString& title,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxBORDER_NONE | wxFRAME_SHAPED);
    // The address the About box links to; set before Create. None: no link.
    void SetHomePage(const wxString& address) { home_page_ = address; }

protected:
    virtual void OnPaint(wxPaintEvent& event);
    virtual void DrawTitle(wxDC& dc);
    virtual void DrawBackground(wxDC& dc);
    virtual void CreateOkButton();
    virtual void CreateContent();
    virtual void CreateCaptionButtons();
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnMotion(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    // Rounds the corners: the dialog shows only inside a rounded rectangle.
    virtual void ApplyShape(int width, int height);

    void OnCloseButton(wxCommandEvent& event);
    void OnMinimizeButton(wxCommandEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    std::unique_ptr<wxBitmap> logo_;
    std::unique_ptr<wxBitmap> bg_;
    DragMove drag_;
    wxButton* ok_button_ = nullptr;
    wxString home_page_;

private:
    wxDECLARE_DYNAMIC_CLASS(AboutDialogBase);
    wxDECLARE_EVENT_TABLE();
};

class AboutDialog : public AboutDialogBase {
private:
    wxDECLARE_DYNAMIC_CLASS(AboutDialog);
};

// The settings menu's "About": the dialog on the theme's dialog picture,
// centred on `parent`, linking to `home_page`, shown modally and destroyed.
// Returns its result.
int ShowAboutDialog(wxWindow* parent, const wxString& home_page = wxString());

// The rights line of the About box.
wxString RightsLine();
