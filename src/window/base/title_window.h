// TitleWindow: the main frame's own title bar. It moves the frame when
// dragged and carries the settings, minimize and close buttons; the settings
// button opens the program's only menu (Help, Language, Support, Check for
// Update, About).
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

#include "window/base/drag_move.h"
#include "window/base/web_links.h"

class UxBitmapButton;
class wxMenu;

class TitleWindow : public wxControl {
public:
    enum {
        ID_TITLE_WINDOW = 2001,
        ID_CLOSE = 1,
        ID_MINIMIZE = 2,
        ID_SETTINGS = 5,
        // Kept clear of the toolkit's stock ids (5000 Open, 5003 Save, 5004
        // Save As, 5014 About): GTK gives stock menu items their stock
        // shortcuts, which would show "Help  Ctrl+O".
        ID_HELP = 6000,
        ID_SUPPORT = 6003,
        ID_CHECK_UPDATE = 6004,
        ID_ABOUT = 6014,
    };
    // The language items' ids are the language numbers (language.h).

    TitleWindow();

    // `background` is the strip of the frame's picture the bar covers (kept
    // by value). The bar is as wide as the screen; the frame clips it. The
    // buttons sit flush against the right edge of `parent`.
    bool Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos);
    // The language number shown checked in the language menu.
    void SetLanguage(int language) { language_ = language; }
    int GetLanguage() const { return language_; }
    // Where Help, Support and About lead, and what Check for Update starts.
    void SetLinks(const WebLinks& links) { links_ = links; }

    // The settings menu as it would open now; the caller owns it.
    wxMenu* BuildMenu() const;

protected:
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnLeftDown(wxMouseEvent& event);
    virtual void OnLeftUp(wxMouseEvent& event);
    virtual void OnMotion(wxMouseEvent& event);
    virtual void OnLeftDClick(wxMouseEvent& event);

    void OnClose(wxCommandEvent& event);
    void OnMinimize(wxCommandEvent& event);
    void OnSettings(wxCommandEvent& event);
    void OnCommand(wxCommandEvent& event);
    void OnLanguage(wxCommandEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    DragMove drag_;
    UxBitmapButton* setting_button_ = nullptr;
    UxBitmapButton* minimize_button_ = nullptr;
    UxBitmapButton* close_button_ = nullptr;
    wxBitmap bg_;
    int language_ = 0;
    WebLinks links_;

private:
    UxBitmapButton* AddButton(wxWindowID id, const char* normal, const char* hover, const char* pressed, int right);

    wxDECLARE_DYNAMIC_CLASS(TitleWindow);
    wxDECLARE_EVENT_TABLE();
};
