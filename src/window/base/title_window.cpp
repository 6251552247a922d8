/*
 * Builds the main frame's title bar: a control as wide as the screen that paints a background
 * strip, lines up three picture buttons from the parent's right edge and drags the application's
 * top window. The close and minimize buttons act on that top window, and close does so by queuing
 * a close event. The settings button pops up a menu that is built anew each time; its items open
 * web pages, run the update check, show the About box or pick a language. Picking a language
 * stores the number and queues EVT_LANGUAGE_CHOSEN to the top window, which must apply it.
 */
#include "window/base/title_window.h"

#include <memory>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "common/image_util.h"
#include "common/language.h"
#include "common/product_info.h"
#include "window/base/about_dialog.h"
#include "window/base/control_events.h"
#include "window/base/ux_bitmap_button.h"

wxIMPLEMENT_DYNAMIC_CLASS(TitleWindow, wxControl);

wxBEGIN_EVENT_TABLE(TitleWindow, wxControl)
    EVT_PAINT(TitleWindow::OnPaint)
    EVT_BUTTON(TitleWindow::ID_CLOSE, TitleWindow::OnClose)
    EVT_BUTTON(TitleWindow::ID_MINIMIZE, TitleWindow::OnMinimize)
    EVT_BUTTON(TitleWindow::ID_SETTINGS, TitleWindow::OnSettings)
    EVT_MENU(TitleWindow::ID_HELP, TitleWindow::OnCommand)
    EVT_MENU(TitleWindow::ID_SUPPORT, TitleWindow::OnCommand)
    EVT_MENU(TitleWindow::ID_CHECK_UPDATE, TitleWindow::OnCommand)
    EVT_MENU(TitleWindow::ID_ABOUT, TitleWindow::OnCommand)
    EVT_LEFT_DOWN(TitleWindow::OnLeftDown)
    EVT_LEFT_UP(TitleWindow::OnLeftUp)
    EVT_MOTION(TitleWindow::OnMotion)
    EVT_LEFT_DCLICK(TitleWindow::OnLeftDClick)
    EVT_MOUSE_CAPTURE_LOST(TitleWindow::OnCaptureLost)
wxEND_EVENT_TABLE()

TitleWindow::TitleWindow() = default;

bool TitleWindow::Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos)
{
    if (!wxControl::Create(parent, ID_TITLE_WINDOW, pos, wxDefaultSize, wxBORDER_NONE, wxDefaultValidator,
                           wxControlNameStr))
        return false;
    // The height follows the strip, and without a valid strip the bar is zero pixels high.
    SetSize(wxGetDisplaySize().x, background.IsOk() ? background.GetHeight() : 0);
    // bg_ must be set before the buttons are added, since AddButton cuts each button's backdrop
    // from it.
    bg_ = background;
    // The language items' ids are the language numbers.
    for (const LanguageChoice& choice : LanguageChoices())
        Bind(wxEVT_MENU, &TitleWindow::OnLanguage, this, choice.number);

    int right = parent->GetClientSize().x;
    // Buttons go right to left with one pixel between them. With a parent 800 wide and 30-pixel
    // pictures, close sits at x 770. Minimize's right edge is then 769, so it sits at 739, and
    // settings sits at 708.
    close_button_ = AddButton(ID_CLOSE, "image/titlebar/close_normal.png", "image/titlebar/close_hover.png",
                              "image/titlebar/close_pressed.png", right);
    minimize_button_ = AddButton(ID_MINIMIZE, "image/titlebar/minimize_normal.png",
                                 "image/titlebar/minimize_hover.png", "image/titlebar/minimize_pressed.png",
                                 close_button_->GetPosition().x - 1);
    setting_button_ = AddButton(ID_SETTINGS, "image/titlebar/setting-normal.png", "image/titlebar/setting-current.png",
                                "image/titlebar/setting-pressed.png", minimize_button_->GetPosition().x - 1);
    return true;
}

// One picture button whose right edge is at `right`, showing the piece of
// the bar's background it covers.
UxBitmapButton* TitleWindow::AddButton(wxWindowID id, const char* normal, const char* hover, const char* pressed,
                                       int right)
{
    // Each loaded picture is handed to SetImages, which takes ownership. A missing normal picture
    // gives a zero-sized button.
    wxBitmap* normal_bitmap = LoadThemeBitmap(normal);
    wxSize size = normal_bitmap ? normal_bitmap->GetSize() : wxSize(0, 0);
    int x = right - size.x;
    auto* button = new UxBitmapButton(this, id, wxPoint(x, 0), size);
    button->SetImages(normal_bitmap, LoadThemeBitmap(hover), LoadThemeBitmap(pressed));
    // The backdrop is the strip of bg_ at the button's own position, so the button's face
    // continues the bar's picture.
    button->SetBackground(CropBitmap(bg_, x, 0, size.x, size.y));
    return button;
}

wxMenu* TitleWindow::BuildMenu() const
{
    auto* menu = new wxMenu;
    menu->Append(ID_HELP, _("Help"), wxEmptyString);
    auto* languages = new wxMenu;
    for (const LanguageChoice& choice : LanguageChoices()) {
        languages->AppendCheckItem(choice.number, wxString::FromUTF8(choice.label), wxEmptyString);
        // Only the item whose number equals language_ is checked, so none is checked when
        // language_ matches no choice.
        languages->Check(choice.number, choice.number == language_);
    }
    menu->AppendSubMenu(languages, _("Language"), wxEmptyString);
    menu->AppendSeparator();
    menu->Append(ID_SUPPORT, _("Support"), wxEmptyString);
    menu->AppendSeparator();
    menu->Append(ID_CHECK_UPDATE, _("Check for Update"), wxEmptyString);
    menu->AppendSeparator();
    menu->Append(ID_ABOUT, _("About"), wxEmptyString);
    return menu;
}

void TitleWindow::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (bg_.IsOk())
        dc.DrawBitmap(bg_, 0, 0, false);
}

void TitleWindow::OnLeftDown(wxMouseEvent& event)
{
    // What moves is the application's top window, not the bar's parent. With no top window the
    // press does nothing.
    if (wxWindow* top = wxTheApp->GetTopWindow())
        drag_.OnLeftDown(*this, *top, event);
}

void TitleWindow::OnMotion(wxMouseEvent& event)
{
    if (wxWindow* top = wxTheApp->GetTopWindow())
        drag_.OnMotion(*this, *top, event);
}

void TitleWindow::OnLeftUp(wxMouseEvent&)
{
    // The release always frees the capture, even if the top window has gone since the press.
    drag_.OnLeftUp(*this);
}

void TitleWindow::OnLeftDClick(wxMouseEvent&)
{
    // A double click neither maximizes nor restores.
}

void TitleWindow::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag is over.
}

void TitleWindow::OnClose(wxCommandEvent&)
{
    // Queued, so the frame closes after this click has been handled.
    if (wxWindow* top = wxTheApp->GetTopWindow())
        wxQueueEvent(top->GetEventHandler(), new wxCloseEvent(wxEVT_CLOSE_WINDOW, 0));
}

void TitleWindow::OnMinimize(wxCommandEvent&)
{
    // Only a top-level window can be iconized; any other top window is left as it is.
    if (auto* top = wxDynamicCast(wxTheApp->GetTopWindow(), wxTopLevelWindow))
        top->Iconize(true);
}

void TitleWindow::OnSettings(wxCommandEvent&)
{
    // Built afresh each time so labels follow the language and language_.
    std::unique_ptr<wxMenu> menu(BuildMenu());
    // PopupMenu returns only once the menu is dismissed, so the unique_ptr deletes the menu after
    // it is no longer shown.
    PopupMenu(menu.get());
}

void TitleWindow::OnCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_HELP:
        OpenWebPage(links_.help_page, links_);
        break;
    case ID_SUPPORT:
        OpenWebPage(links_.support_page, links_);
        break;
    case ID_CHECK_UPDATE:
        // Check for Update does nothing when no handler was set in the links.
        if (links_.check_for_update)
            links_.check_for_update();
        break;
    case ID_ABOUT:
        // The About box is centred on the top window and links to the home page from links_.
        ShowAboutDialog(wxTheApp->GetTopWindow(), links_.home_page);
        break;
    }
}

void TitleWindow::OnLanguage(wxCommandEvent& event)
{
    // language_ changes even when there is no top window, so the next menu shows the choice
    // checked.
    language_ = event.GetId();
    wxWindow* top = wxTheApp->GetTopWindow();
    if (!top)
        return;
    // The event is queued rather than processed now, so the top window handles it after this menu
    // command returns.
    auto* chosen = new wxCommandEvent(EVT_LANGUAGE_CHOSEN, top->GetId());
    chosen->SetInt(language_);
    wxQueueEvent(top->GetEventHandler(), chosen);
}
