/*
 * Implements a borderless, shaped About dialog drawn over a theme picture. ShowAboutDialog loads
 * the picture, sizes the dialog from it and runs the dialog modally. AboutDialogBase::Create takes
 * ownership of the picture and then builds, in order, the caption buttons, the centred content and
 * the OK button, before applying rounded corners. Paint handlers draw the picture and the title.
 * Mouse events are passed to drag_, and both the close and OK buttons end the modal loop with 0.
 */
#include "window/base/about_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "window/base/rounded_shape.h"
#include "window/base/theme_picture.h"
#include "window/base/ux_bitmap_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_static_bitmap.h"
#include "window/base/ux_static_text.h"

wxIMPLEMENT_DYNAMIC_CLASS(AboutDialogBase, wxDialog);
wxIMPLEMENT_DYNAMIC_CLASS(AboutDialog, AboutDialogBase);

// Close and OK share one handler, and the three mouse events go to drag_ in press, move and
// release order.
wxBEGIN_EVENT_TABLE(AboutDialogBase, wxDialog)
    EVT_BUTTON(AboutDialogBase::ID_CLOSE, AboutDialogBase::OnCloseButton)
    EVT_BUTTON(AboutDialogBase::ID_OK, AboutDialogBase::OnCloseButton)
    EVT_BUTTON(AboutDialogBase::ID_MINIMIZE, AboutDialogBase::OnMinimizeButton)
    EVT_LEFT_DOWN(AboutDialogBase::OnLeftDown)
    EVT_MOTION(AboutDialogBase::OnMotion)
    EVT_LEFT_UP(AboutDialogBase::OnLeftUp)
    EVT_MOUSE_CAPTURE_LOST(AboutDialogBase::OnCaptureLost)
wxEND_EVENT_TABLE()

namespace {

// A dialog without its picture still gets room for the About content.
const wxSize kFallbackSize(440, 300);

// The font starts from the system's default GUI font, and only its size and weight are changed.
wxFont GuiFont(int points, bool bold)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetPointSize(points);
    if (bold)
        font.MakeBold();
    return font;
}

// The year this program was built, from the compiler's date ("Mmm dd yyyy").
wxString BuildYear()
{
    return wxString(__DATE__).Right(4);
}

} // namespace

wxString RightsLine()
{
    // Only the fixed words are translated. The year and the brand name are joined in around them.
    return _("Copyright (C)") + " " + BuildYear() + " " + GetBrandName() + ". " + _("All rights reserved.");
}

int ShowAboutDialog(wxWindow* parent, const wxString& home_page)
{
    // Create takes ownership of this bitmap, and its size decides the dialog's size.
    wxBitmap* background = LoadThemeBitmap("image/dialog/dialog_bg.png");
    wxSize size = background ? background->GetSize() : kFallbackSize;
    AboutDialog dialog;
    // This must come before Create, because CreateContent reads the home page while Create runs.
    dialog.SetHomePage(home_page);
    if (!dialog.Create(background, parent, wxID_ANY, _("About"), wxDefaultPosition, size,
                       wxBORDER_NONE | wxFRAME_SHAPED))
        return -1;
    dialog.CentreOnParent(wxBOTH);
    // Returns what ShowModal returns, which is 0 from either button, or -1 when Create fails.
    return dialog.ShowModal();
}

AboutDialogBase::AboutDialogBase() = default;

AboutDialogBase::~AboutDialogBase() = default;

bool AboutDialogBase::Create(wxBitmap* background, wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style)
{
    // Ownership is taken before wxDialog::Create, so the bitmap is freed even when creation fails.
    std::unique_ptr<wxBitmap> owned(background);
    if (!wxDialog::Create(parent, id, title, pos, size, style, wxDialogNameStr))
        return false;
    if (owned) {
        bg_ = std::move(owned);
        // The paint handler is bound only when there is a picture. Without one, neither the
        // picture nor the title is drawn by this class.
        Bind(wxEVT_PAINT, &AboutDialogBase::OnPaint, this);
    }
    logo_ = std::make_unique<wxBitmap>(ScaledThemePicture("application/application.png", 80));

    // This order matters: the buttons and the content need bg_ and the client size, and the
    // content also needs logo_.
    CreateCaptionButtons();
    CreateContent();
    CreateOkButton();
    ApplyShape(size.x, size.y);
    CentreOnParent(wxBOTH);
    return true;
}

void AboutDialogBase::CreateCaptionButtons()
{
    // x starts at the right edge and moves left. For example, with a client width of 440 and
    // 20-pixel buttons, close sits at 416 and minimize at 395.
    int x = GetClientSize().x;
    const char* pictures[2][3] = {
        {"image/titlebar/close_normal.png", "image/titlebar/close_hover.png", "image/titlebar/close_pressed.png"},
        {"image/titlebar/minimize_normal.png", "image/titlebar/minimize_hover.png",
         "image/titlebar/minimize_pressed.png"},
    };
    const wxWindowID ids[2] = {ID_CLOSE, ID_MINIMIZE};
    for (int i = 0; i < 2; ++i) {
        wxBitmap* normal = LoadThemeBitmap(pictures[i][0]);
        // A missing picture gives a zero-sized button.
        wxSize size = normal ? normal->GetSize() : wxSize(0, 0);
        // Close sits 4 pixels from the right edge, minimize 1 pixel left of it.
        x -= size.x + (i == 0 ? 4 : 1);
        auto* button = new UxBitmapButton(this, ids[i], wxPoint(x, 2), size);
        button->SetImages(normal, LoadThemeBitmap(pictures[i][1]), LoadThemeBitmap(pictures[i][2]));
        // Each button gets the part of the picture that lies under it, so the picture shows
        // through it.
        if (bg_)
            button->SetBackground(CropBitmap(*bg_, x, 2, size.x, size.y));
        else
            button->SetBackgroundColour(GetBackgroundColour());
    }
}

void AboutDialogBase::CreateContent()
{
    const int width = GetClientSize().x;
    // Centres a control horizontally at height y. For example, a control 80 wide in a 440-wide
    // client is placed at x 180.
    auto centred = [width](wxWindow* control, int y) {
        control->Move((width - control->GetSize().x) / 2, y);
    };

    auto* logo = new UxStaticBitmap;
    logo->Create(this, wxID_ANY, *logo_);
    logo->SetParentBackground(bg_.get());
    // The fixed heights are 36 for the logo, 120 for the version, 150 for the rights line and 190
    // for the link.
    centred(logo, 36);

    const wxString& home_page = home_page_;
    if (!home_page.empty()) {
        auto* link = new UxHyperLinkCtrl;
        link->Create(this, wxID_ANY, home_page, home_page, wxDefaultPosition, wxDefaultSize,
                     wxBORDER_NONE | wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT);
        link->SetParentBackground(bg_.get());
        // The theme's link colour, as on the source page.
        if (FaceLookup("/face/partition-window/hyperlink/textcolour")) {
            link->SetNormalColour(FaceColour("/face/partition-window/hyperlink/textcolour"));
            link->SetVisitedColour(FaceColour("/face/partition-window/hyperlink/textcolour"));
        }
        wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
        font.MakeUnderlined();
        link->SetFont(font);
        // The size is taken after the underlined font is set, so centring uses the link's real
        // width.
        link->SetSize(link->GetBestSize());
        centred(link, 190);
    }

    auto* version = new UxStaticText;
    version->Create(this, wxID_ANY, GetProductName() + " " + GetVersion(), wxDefaultPosition, wxDefaultSize,
                    wxBORDER_NONE);
    version->SetParentBackground(bg_.get());
    version->SetForegroundColour(*wxBLACK);
    centred(version, 120);

    auto* rights = new UxStaticText;
    rights->Create(this, wxID_ANY, RightsLine(), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    rights->SetParentBackground(bg_.get());
    rights->SetForegroundColour(wxColour(96, 104, 100));
    centred(rights, 150);
}

void AboutDialogBase::CreateOkButton()
{
    wxSize size = GetClientSize();
    ok_button_ = new wxButton(this, ID_OK, wxEmptyString);
    wxFont font = GuiFont(10, true);
    ok_button_->SetFont(font);
    wxString label = _("Ok");
    ok_button_->SetLabel(label);
    // The padding is 16 by 8. For example, a 20 by 14 label gives a 36 by 22 button, which in a
    // 440 by 300 client sits at (384, 238).
    wxSize button = ok_button_->GetTextExtent(label) + wxSize(16, 8);
    // Anchored at the bottom right: a longer label grows to the left and up.
    ok_button_->SetSize(size.x - button.x - 20, size.y - button.y - 40, button.x, button.y);
}

void AboutDialogBase::ApplyShape(int width, int height)
{
    // Paint style is set only when OnPaint covers the whole area with the picture.
    if (bg_)
        SetBackgroundStyle(wxBG_STYLE_PAINT);
    wxRegion shape = RoundedShape(width, height, 8.0);
    // An empty region leaves the window's shape unchanged.
    if (!shape.IsEmpty())
        SetShape(shape);
}

void AboutDialogBase::OnPaint(wxPaintEvent&)
{
    // Buffering the client area draws the picture and the title in a single step.
    wxBufferedPaintDC dc(this, wxBUFFER_CLIENT_AREA);
    DrawBackground(dc);
    DrawTitle(dc);
}

void AboutDialogBase::DrawBackground(wxDC& dc)
{
    // The picture is drawn without a mask, at the origin.
    if (bg_ && bg_->IsOk())
        dc.DrawBitmap(*bg_, 0, 0, false);
}

void AboutDialogBase::DrawTitle(wxDC& dc)
{
    dc.SetFont(GuiFont(10, true));
    dc.SetTextForeground(*wxWHITE);
    // The title is drawn in white near the top left, over the picture.
    dc.DrawText(GetTitle(), 20, 6);
}

void AboutDialogBase::OnLeftDown(wxMouseEvent& event)
{
    // The dialog is passed as both window arguments.
    drag_.OnLeftDown(*this, *this, event);
}

void AboutDialogBase::OnMotion(wxMouseEvent& event)
{
    drag_.OnMotion(*this, *this, event);
}

void AboutDialogBase::OnLeftUp(wxMouseEvent&)
{
    drag_.OnLeftUp(*this);
}

void AboutDialogBase::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag is over.
}

void AboutDialogBase::OnCloseButton(wxCommandEvent&)
{
    // Both buttons give the same result, 0, to ShowModal.
    EndModal(0);
}

void AboutDialogBase::OnMinimizeButton(wxCommandEvent&)
{
    // Iconizes the application's top window, which may be a different window from this dialog.
    // Nothing happens if the top window is not a top-level window.
    if (auto* top = wxDynamicCast(wxTheApp->GetTopWindow(), wxTopLevelWindow))
        top->Iconize(true);
}
