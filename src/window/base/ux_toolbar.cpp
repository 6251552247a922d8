/*
 * Builds the toolbar band. Create takes its size from the background strip, loads the logo, makes
 * the Home and Help buttons at the theme position and sets their captions. Painting draws the
 * strip, logo and product name from theme values. The buttons' command events reach OnHome and
 * OnHelp, which open the pages in links_. OnButtonSize keeps the two buttons apart and inside the
 * band whenever either one resizes.
 */
#include "window/base/ux_toolbar.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "window/base/theme_picture.h"
#include "window/base/title_window.h"
#include "window/base/ux_bottom_word_button.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxToolbar, wxControl);

wxBEGIN_EVENT_TABLE(UxToolbar, wxControl)
    EVT_PAINT(UxToolbar::OnPaint)
    EVT_BUTTON(UxToolbar::ID_HOME, UxToolbar::OnHome)
    EVT_BUTTON(UxToolbar::ID_HELP, UxToolbar::OnHelp)
wxEND_EVENT_TABLE()

UxToolbar::UxToolbar() = default;

bool UxToolbar::Create(wxWindow* parent, const wxBitmap& background, const wxPoint& pos)
{
    bg_ = background;
    // Without a usable background, the control falls back to the default size.
    wxSize size = background.IsOk() ? background.GetSize() : wxDefaultSize;
    if (!wxControl::Create(parent, ID_TOOLBAR, pos, size, wxBORDER_NONE, wxDefaultValidator, wxControlNameStr))
        return false;
    logo_ = ScaledThemePicture("application/application.png", 48);

    wxPoint first = FacePosition("/face/toolwindow/home-button");
    home_button_ = AddButton(ID_HOME, "home", first);
    // Help starts right after home's width at creation; the captions are not set yet, so the final
    // placement comes from the size events.
    help_button_ = AddButton(ID_HELP, "help", wxPoint(first.x + home_button_->GetSize().x, first.y));
    // The help button's size follows its caption; a wider home button can
    // push into it as well, so both re-place the pair.
    help_button_->Bind(wxEVT_SIZE, &UxToolbar::OnButtonSize, this);
    // Bound before SetCaptions so that the resizes the captions cause are seen.
    home_button_->Bind(wxEVT_SIZE, &UxToolbar::OnButtonSize, this);
    SetCaptions();
    return true;
}

UxBottomWordButton* UxToolbar::AddButton(wxWindowID id, const wxString& family, const wxPoint& pos)
{
    const wxString folder = "image/toolbar/" + family;
    auto* button = new UxBottomWordButton;
    button->Create(this, id, pos);
    // Each picture comes from image/toolbar/<family>-normal, -current or -pressed .png; both
    // buttons read the home-button face values for colour and gap.
    button->SetBitmaps(ThemeBitmap(folder + "-normal.png"), 0, 0, ThemeBitmap(folder + "-current.png"),
                       ThemeBitmap(folder + "-pressed.png"));
    button->SetBackgroundBitmap(bg_);
    button->SetForegroundColour(FaceColour("/face/toolwindow/home-button/textcolour"));
    button->SetTextGap(FaceHeight("/face/toolwindow/home-button"));
    return button;
}

void UxToolbar::SetCaptions()
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    int points = FaceTextSize("/face/toolwindow/home-button/textsize");
    // A theme size of 0 or less keeps the system font's size.
    if (points > 0)
        font.SetPointSize(points);
    home_button_->SetCaption(_("Home"), font);
    help_button_->SetCaption(_("Help"), font);
}

void UxToolbar::OnButtonSize(wxSizeEvent&)
{
    // Not skipped, as for any owner that places its children itself.
    if (!home_button_ || !help_button_)
        return;
    wxRect home = home_button_->GetRect();
    wxRect help = help_button_->GetRect();
    int width = GetClientSize().x;
    // GetRight is the last column, so +1 is the right edge. The pair stays put unless the buttons
    // overlap or help comes within 2 pixels of the border.
    if (!home.Intersects(help) && help.GetRight() + 1 + 2 <= width)
        return;
    // E.g. width 600, help 60 wide and home 70 wide put help at 538 and home at 468.
    int help_x = width - help.width - 2;
    help_button_->Move(help_x, help.y);
    home_button_->Move(help_x - home.width, help.y);
}

void UxToolbar::OnPaint(wxPaintEvent&)
{
    // Theme values are looked up on every paint.
    wxColour text_colour = FaceColour("/face/toolwindow/textcolour");
    wxPoint logo_at = FacePosition("/face/toolwindow/logo");
    wxPoint title_at = FacePosition("/face/toolwindow/titletext");
    int title_points = FaceTextSize("/face/toolwindow/titlefont");

    wxPaintDC dc(this);
    if (bg_.IsOk())
        dc.DrawBitmap(bg_, 0, 0, false);
    if (logo_.IsOk())
        dc.DrawBitmap(logo_, logo_at, false);
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
    if (title_points > 0)
        font.SetPointSize(title_points);
    dc.SetFont(font);
    dc.SetTextForeground(text_colour);
    dc.DrawText(GetProductName(), title_at);
}

void UxToolbar::OnHome(wxCommandEvent&)
{
    OpenWebPage(links_.home_page, links_);
}

void UxToolbar::OnHelp(wxCommandEvent&)
{
    OpenWebPage(links_.help_page, links_);
}
