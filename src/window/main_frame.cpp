/*
 * Sets up the program's main window. MainFrame creates either a borderless shaped frame at a given
 * size or a decorated frame at a fallback size. It quits at once through _Exit, after a
 * confirmation when the close can be vetoed, and answers the update check's result.
 * MainFrameDIVUVUVADODE builds the themed window: it stretches the theme background to the saved
 * size, lays it on a panel, cuts the title bar and toolbar strips from it and places three pages
 * below them, all reading one page_background_ bitmap by address. A ResizeGrip in the bottom right
 * corner drives ResizeTo, which rebuilds the background, the chrome and the page picture at the
 * new size, and then SaveSize on release.
 */
#include "window/main_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <wx/custombgwin.h>
#include <wx/dcbuffer.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/wupdlock.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/language.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "domain/domain_option.h"
#include "window/base/control_events.h"
#include "window/base/rounded_shape.h"
#include "window/base/title_window.h"
#include "window/base/ux_toolbar.h"
#include "window/base/web_links.h"
#include "window/message_box.h"
#include "window/ux_recovery_file_window.h"
#include "window/ux_recovery_partition_window.h"
#include "window/results_browser.h"
#include "window/ux_recovery_type_window.h"

// Dynamic classes, so both frames can be made with the default constructor and then Create.
wxIMPLEMENT_DYNAMIC_CLASS(MainFrame, wxFrame);
wxIMPLEMENT_DYNAMIC_CLASS(MainFrameDIVUVUVADODE, MainFrame);

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_COMMAND(wxID_ANY, EVT_UPDATE_RESULT, MainFrame::OnUpdateResult)
    EVT_CLOSE(MainFrame::OnClose)
wxEND_EVENT_TABLE()

wxBEGIN_EVENT_TABLE(MainFrameDIVUVUVADODE, MainFrame)
    EVT_COMMAND(wxID_ANY, EVT_LANGUAGE_CHOSEN, MainFrameDIVUVUVADODE::OnLanguageChosen)
wxEND_EVENT_TABLE()

namespace {

// No system border: the frame draws its own caption and gets a rounded shape.
constexpr long frame_style = wxBORDER_NONE | wxFRAME_SHAPED | wxCLIP_CHILDREN;

// Without the theme's background there is nothing to draw the frame's own
// caption from: a plain decorated window of this size can still be moved
// and closed.
const wxSize fallback_size(870, 580);

using BackgroundPanel = wxCustomBackgroundWindow<wxPanel>;

// A piece of the background picture; none when the picture or the theme's
// geometry is missing.
wxBitmap Strip(const wxBitmap& background, int x, int y, int width, int height)
{
    // Also none for a zero or negative width or height, as when the theme's geometry is absent.
    if (!background.IsOk() || width <= 0 || height <= 0)
        return wxNullBitmap;
    return CropBitmap(background, x, y, width, height);
}

// Where the title bar and the toolbar lead: the option file's pages, and
// the update check, whose answer comes back to the top window.
WebLinks LinksFromOptions()
{
    WebLinks links;
    // Without options the links stay empty and nothing opens.
    if (!g_domain_option)
        return links;
    links.help_page = g_domain_option->GetHelpPage();
    links.support_page = g_domain_option->GetSupportPage();
    links.home_page = g_domain_option->GetHomePage();
    links.tell_failure = [](const wxString& why) { ShowMessage(why, wxOK | wxICON_WARNING); };
    // g_domain_option is checked again when the menu item runs, not only when the links are made.
    links.check_for_update = [] {
        if (g_domain_option)
            g_domain_option->CheckForUpdate();
    };
    return links;
}

// The picture at another size, without stretching what is drawn on it: the
// middle column and the middle row of the page area are repeated, the
// caption, the corners and the edges keep their pixels.
wxBitmap StretchedBackground(const wxBitmap& background, const wxSize& size)
{
    wxSize own = background.GetSize();
    // No picture, or the same size: returned unchanged.
    if (!background.IsOk() || size == own)
        return background;
    wxImage source = background.ConvertToImage();
    wxImage stretched(size.x, size.y, false);
    // Example: an 800x600 picture gives half_x 400 and half_y 400. Stretched to 900x650, columns
    // 400 to 499 repeat column 400 and column 899 comes from 799; rows 400 to 449 repeat row 400
    // and row 649 comes from 599.
    const int half_x = own.x / 2;
    // Rows from the page's middle: the gradient there is nearly flat.
    const int half_y = own.y * 2 / 3;
    const int extra_x = size.x - own.x, extra_y = size.y - own.y;
    for (int y = 0; y < size.y; ++y) {
        // When shrinking, extra is negative: the repeat range is empty and pixels past the middle
        // come from further on, so in a 700-wide result x 400 to 699 take columns 500 to 799.
        int from_y = y < half_y ? y : y < half_y + extra_y ? half_y : y - extra_y;
        for (int x = 0; x < size.x; ++x) {
            int from_x = x < half_x ? x : x < half_x + extra_x ? half_x : x - extra_x;
            // Only colour is copied; the result has no alpha.
            stretched.SetRGB(x, y, source.GetRed(from_x, from_y), source.GetGreen(from_x, from_y),
                             source.GetBlue(from_x, from_y));
        }
    }
    return wxBitmap(stretched);
}

// The bottom right corner of the frame: dragging it resizes the window,
// which has no border of its own for the desktop to offer.
class ResizeGrip : public wxWindow {
public:
    // Side of the square grip, in pixels.
    static constexpr int kSize = 16;

    ResizeGrip(wxWindow* parent, MainFrameDIVUVUVADODE* frame)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(kSize, kSize), wxBORDER_NONE), frame_(frame)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        SetCursor(wxCursor(wxCURSOR_SIZENWSE));
        Bind(wxEVT_PAINT, &ResizeGrip::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &ResizeGrip::OnLeftDown, this);
        Bind(wxEVT_MOTION, &ResizeGrip::OnMotion, this);
        Bind(wxEVT_LEFT_UP, &ResizeGrip::OnLeftUp, this);
        // A lost capture ends the drag.
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxAutoBufferedPaintDC dc(this);
        wxSize size = GetClientSize();
        const wxBitmap* page = frame_->GetPageBackground();
        wxPoint at = GetPosition();
        // The page picture under the grip, then three short slanted lines.
        wxPoint page_at = at - wxPoint(0, frame_->GetSize().y - (page ? page->GetHeight() : 0));
        // The picture is drawn only when the grip lies wholly inside it; otherwise the grip is
        // cleared to its background colour.
        if (page && page->IsOk() && page_at.x >= 0 && page_at.y >= 0 && page_at.x + size.x <= page->GetWidth() &&
            page_at.y + size.y <= page->GetHeight())
            dc.DrawBitmap(page->GetSubBitmap(wxRect(page_at, size)), 0, 0);
        else
            dc.Clear();
        dc.SetPen(wxPen(wxColour(150, 160, 156), 1));
        // Lines that reach 4, 8 and 12 pixels from the corner, two pixels in from the edges.
        for (int step = 4; step <= 12; step += 4)
            dc.DrawLine(size.x - 2, size.y - 2 - step, size.x - 2 - step, size.y - 2);
    }
    void OnLeftDown(wxMouseEvent&)
    {
        dragging_ = true;
        // Screen positions: the grip itself moves as the window grows.
        start_pointer_ = wxGetMousePosition();
        start_size_ = frame_->GetSize();
        // Capture keeps motion events coming when the pointer leaves the small grip.
        CaptureMouse();
    }
    void OnMotion(wxMouseEvent& event)
    {
        if (!dragging_ || !event.Dragging())
            return;
        wxPoint pointer = wxGetMousePosition();
        // The start size plus the pointer's travel: dragging 50 right and 20 down from 900x650
        // asks for 950x670.
        wanted_ = start_size_ + wxSize(pointer.x - start_pointer_.x, pointer.y - start_pointer_.y);
        // Pointer moves come faster than the pages lay out: one resize at a time, to the latest size.
        if (!pending_) {
            pending_ = true;
            CallAfter([this] {
                pending_ = false;
                // ResizeTo clamps the size and ignores one equal to the current size.
                frame_->ResizeTo(wanted_);
            });
        }
    }
    void OnLeftUp(wxMouseEvent& event)
    {
        if (!dragging_)
            return;
        // The final pointer position is applied before the drag ends.
        OnMotion(event);
        dragging_ = false;
        if (HasCapture())
            ReleaseMouse();
        // Queued after any pending resize, so the size saved is the one that resize sets.
        CallAfter([this] { frame_->SaveSize(); });
    }

    // The frame that is resized and saved, and that gives the page background drawn under the
    // grip.
    MainFrameDIVUVUVADODE* frame_;
    bool dragging_ = false;
    bool pending_ = false;
    wxPoint start_pointer_;
    wxSize start_size_;
    wxSize wanted_;
};

}  // namespace

MainFrame::MainFrame() = default;

bool MainFrame::Create(wxWindowID id, const wxString& title)
{
    // No size means not themed: the decorated frame at fallback_size.
    return Create(id, title, wxDefaultSize);
}

bool MainFrame::Create(wxWindowID id, const wxString& title, const wxSize& size)
{
    // A positive size selects the themed borderless style; anything else selects the decorated
    // one.
    bool themed = size.x > 0 && size.y > 0;
    long style = themed ? frame_style : wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN;
    if (!wxFrame::Create(nullptr, id, title, wxDefaultPosition, themed ? size : fallback_size, style,
                         wxFrameNameStr))
        return false;
    // The icon comes from the theme; without the picture no icon is set.
    wxBitmap picture = ThemeBitmap("application/application.png");
    if (picture.IsOk()) {
        wxIcon icon;
        icon.CopyFromBitmap(picture);
        SetIcon(icon);
    }
    return true;
}

void MainFrame::Quit()
{
    // Streams are flushed by hand because _Exit runs no destructors, no atexit handlers and no
    // stream flushing.
    std::fflush(nullptr);
    // At once: scans, copies and previews are not waited for, and the
    // toolkit's teardown must not run under their feet.
    std::_Exit(0);
}

void MainFrame::Refresh(bool, const wxRect*) {}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // Only a close that may be vetoed asks; a forced close quits at once.
    if (event.CanVeto() && !ConfirmClose()) {
        event.Veto();
        return;
    }
    Quit();
}

void MainFrame::OnUpdateResult(wxCommandEvent& event)
{
    const wxString published = event.GetString();
    // An empty string is how a failed update check reaches this handler.
    if (published.empty()) {
        ShowMessage(_("Update failed!Please check if the network is available."), wxOK | wxCENTRE);
        return;
    }
    // A negative comparison means the published version is newer than the running one.
    if (DomainOption::CompareVersions(GetVersion(), published) < 0) {
        wxString question =
            wxString::Format(_("A new version of %s(%s) is available. Click Yes to open download page."),
                             GetProductName(), published);
        // Yes opens the home page; a browser failure is reported here.
        if (ShowMessage(question, wxYES_NO | wxCENTRE, this) == wxID_YES && g_domain_option) {
            const wxString failure = OpenWebPage(g_domain_option->GetHomePage());
            if (!failure.empty())
                ShowMessage(failure, wxOK | wxICON_WARNING, this);
        }
        return;
    }
    ShowMessage(wxString::Format(_("This version of %s(%s) is the latest version."), GetProductName(), GetVersion()),
                wxOK | wxCENTRE);
}

MainFrameDIVUVUVADODE::MainFrameDIVUVUVADODE() = default;

MainFrameDIVUVUVADODE::~MainFrameDIVUVUVADODE()
{
    // The pages hold the page background and are destroyed after this body:
    // take them down first.
    DestroyChildren();
    // Deleted after the children, which hold its address.
    delete page_background_;
    delete locale_;
}

bool MainFrameDIVUVUVADODE::Create(wxWindowID id, const wxString&)
{
    // The language is applied before anything with translated text is built.
    language_ = ReadLanguage();
    ApplyLanguage(locale_, language_);

    base_background_ = ThemeBitmap("image/base/bg.png");
    wxSize size = base_background_.IsOk() ? base_background_.GetSize() : wxSize(0, 0);
    // The saved window size, with the picture's own size as the default.
    if (base_background_.IsOk())
        size = DomainOption::ReadWindowSize(size);
    wxBitmap background = StretchedBackground(base_background_, size);
    // A 0x0 size, when there is no background, makes MainFrame fall back to the decorated frame.
    if (!MainFrame::Create(id, GetProductName(), size))
        return false;

    auto* panel = new BackgroundPanel;
    // The panel covers the whole window, or the frame's client area when there is no size.
    panel->Create(this, wxID_ANY, wxPoint(0, 0), size.x > 0 ? size : GetClientSize(), wxBORDER_NONE,
                  wxPanelNameStr);
    if (background.IsOk())
        panel->SetBackgroundBitmap(background);
    panel_ = panel;
    CreateChrome(background);

    // Pages start below the title bar and the toolbar: the title rect's bottom, plus one, plus the
    // toolbar height.
    int top = FaceRect("/face/titlewindow").GetBottom() + 1 + FaceHeight("/face/toolwindow");
    // The pages share this one bitmap by pointer; an empty bitmap is used when the window is no
    // taller than the chrome.
    page_background_ = size.y > top ? CropBitmapNew(background, 0, top, size.x, size.y - top) : new wxBitmap;

    // All three pages sit at the same place; only the type page is shown at first.
    type_page_ = new UxRecoveryTypeWindow;
    type_page_->Create(panel, page_background_, wxPoint(0, top));
    partition_page_ = new UxRecoveryPartitionWindow;
    partition_page_->Create(panel, page_background_, wxPoint(0, top));
    partition_page_->Hide();
    file_page_ = new UxRecoveryFileWindow;
    file_page_->Create(panel, page_background_, wxPoint(0, top));
    file_page_->Hide();
    WirePages();
    // The grip exists only with a theme background; ResizeTo does nothing without one.
    if (base_background_.IsOk()) {
        grip_ = new ResizeGrip(panel, this);
        grip_->Move(size.x - ResizeGrip::kSize, size.y - ResizeGrip::kSize);
    }

    Centre(wxBOTH);
    // Shaped only with the theme background; the decorated fallback frame keeps its rectangle.
    if (background.IsOk())
        SetShape(RoundedShape(size.x, size.y, 5.4));
    RecoveryController::Instance();
    if (background.IsOk())
        Fit();
    return true;
}

void MainFrameDIVUVUVADODE::CreateChrome(const wxBitmap& background)
{
    wxSize size = background.IsOk() ? background.GetSize() : GetClientSize();
    wxRect title = FaceRect("/face/titlewindow");
    title_bar_ = new TitleWindow;
    // The title strip runs from the title rect's left edge to the picture's right edge.
    title_bar_->Create(panel_, Strip(background, title.x, title.y, size.x - title.x, title.height),
                       title.GetPosition());
    title_bar_->SetLanguage(language_);
    // One set of links goes to both the title bar and the toolbar.
    const WebLinks links = LinksFromOptions();
    title_bar_->SetLinks(links);

    int toolbar_height = FaceHeight("/face/toolwindow");
    // The toolbar lies right under the title rect, across the full width.
    int toolbar_y = title.y + title.height;
    toolbar_ = new UxToolbar;
    toolbar_->Create(panel_, Strip(background, 0, toolbar_y, size.x, toolbar_height), wxPoint(0, toolbar_y));
    toolbar_->SetLinks(links);
}

void MainFrameDIVUVUVADODE::ResizeTo(const wxSize& wanted)
{
    if (!base_background_.IsOk())
        return;
    wxSize smallest = GetSmallestSize();
    // Never smaller than GetSmallestSize in either direction: a drag toward a tiny size stops
    // there.
    wxSize size(std::max(wanted.x, smallest.x), std::max(wanted.y, smallest.y));
    // An equal size rebuilds nothing.
    if (size == GetSize())
        return;
    // Window updates are frozen until the function returns, so the rebuild shows in one step.
    wxWindowUpdateLocker frozen(this);
    wxBitmap background = StretchedBackground(base_background_, size);
    SetSize(size);
    panel_->SetSize(size);
    static_cast<BackgroundPanel*>(panel_)->SetBackgroundBitmap(background);
    // The bar and the toolbar carry their strip of the picture and place
    // their buttons by the right edge: made anew at the new width.
    title_bar_->Destroy();
    toolbar_->Destroy();
    CreateChrome(background);

    // The page top does not change with the size, so the type page's position gives it.
    int top = type_page_->GetPosition().y;
    // The pages hold this picture by address: it changes in place.
    *page_background_ = CropBitmap(background, 0, top, size.x, size.y - top);
    wxSize page(size.x, size.y - top);
    type_page_->Resize(page);
    partition_page_->Resize(page);
    file_page_->Resize(page);
    grip_->Move(size.x - ResizeGrip::kSize, size.y - ResizeGrip::kSize);
    // The grip is moved to the new corner and raised above its siblings.
    grip_->Raise();
    grip_->Refresh();
    SetShape(RoundedShape(size.x, size.y, 5.4));
    panel_->Refresh();
}

void MainFrameDIVUVUVADODE::SaveSize() const
{
    DomainOption::WriteWindowSize(GetSize());
}

bool MainFrameDIVUVUVADODE::ConfirmClose()
{
    // With no file page or no unrecovered finds, closing needs no question.
    uint64_t left = file_page_ ? file_page_->UnrecoveredFinds() : 0;
    if (left == 0)
        return true;
    // The count text uses the full number; the capped value below only chooses singular or plural.
    wxString count = wxString::Format("%llu", static_cast<unsigned long long>(left));
    unsigned plural = left > 1000000 ? 1000000 : unsigned(left);  // only picks the plural form
    wxString question = wxString::Format(
        wxPLURAL("%s file was found and not recovered yet. Quit anyway? It would have to be found again.",
                 "%s files were found and not recovered yet. Quit anyway? They would have to be found again.", plural),
        count);
    return ShowQuestion(question, _("Quit"), wxString(), this) == wxID_YES;
}

void MainFrameDIVUVUVADODE::WirePages()
{
    // The partition page is attached to both other pages; each of them is attached to the
    // partition page only.
    type_page_->Attach(partition_page_);
    partition_page_->Attach(type_page_);
    file_page_->Attach(partition_page_);
    partition_page_->Attach(file_page_);
}

void MainFrameDIVUVUVADODE::OnLanguageChosen(wxCommandEvent& event)
{
    language_ = event.GetInt();
    // The choice is saved, then applied to locale_ and the visible controls.
    WriteLanguage(language_);
    ApplyLanguage(locale_, language_);
    title_bar_->SetLanguage(language_);
    // The title bar is given its links again after its language changes.
    const WebLinks links = LinksFromOptions();
    title_bar_->SetLinks(links);

    // Each part is relabelled, then Refresh and Update repaint it at once rather than at the next
    // idle time.
    toolbar_->SetCaptions();
    toolbar_->Refresh(true);
    toolbar_->Update();
    type_page_->RefreshLabels();
    type_page_->Refresh(false);
    type_page_->Update();
    partition_page_->RefreshLabels();
    partition_page_->Refresh(false);
    partition_page_->Update();
    // The file page's browser is relabelled before the page itself.
    file_page_->GetBrowser()->RefreshLabels();
    file_page_->RefreshLabels();
    file_page_->Refresh(false);
    file_page_->Update();
}
