// UxToolbar: the band under the title bar with the application picture, the
// product name, and the Home and Help icon buttons that open the product's
// web pages. Geometry and colours come from the theme's "/face/toolwindow" values.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/base/web_links.h"

class UxBottomWordButton;

class UxToolbar : public wxControl {
public:
    enum {
        ID_TOOLBAR = 2003,
        ID_HOME = 3,
        ID_HELP = 2,
    };

    UxToolbar();

    // `background` is the strip of the frame's picture the toolbar covers
    // (kept by value); the toolbar takes its size.
    bool Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos);
    // Sets both captions in the current language (again after a language change).
    void SetCaptions();
    // Where the Home and Help buttons lead.
    void SetLinks(const WebLinks& links) { links_ = links; }

    UxBottomWordButton* GetHomeButton() const { return home_button_; }
    UxBottomWordButton* GetHelpButton() const { return help_button_; }

protected:
    void OnPaint(wxPaintEvent& event);
    void OnHome(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    // A button changed size: keep the two side by side inside the toolbar.
    void OnButtonSize(wxSizeEvent& event);

    wxBitmap bg_;
    wxBitmap logo_;
    UxBottomWordButton* home_button_ = nullptr;
    UxBottomWordButton* help_button_ = nullptr;
    WebLinks links_;

private:
    UxBottomWordButton* AddButton(wxWindowID id, const wxString& family, const wxPoint& pos);

    wxDECLARE_DYNAMIC_CLASS(UxToolbar);
    wxDECLARE_EVENT_TABLE();
};
