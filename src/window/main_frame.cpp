#include "window/main_frame.h"

#include <cstdio>
#include <cstdlib>

#include <wx/custombgwin.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/panel.h>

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
    if (!background.IsOk() || width <= 0 || height <= 0)
        return wxNullBitmap;
    return CropBitmap(background, x, y, width, height);
}

// Where the title bar and the toolbar lead: the option file's pages, and
// the update check, whose answer comes back to the top window.
WebLinks LinksFromOptions()
{
    WebLinks links;
    if (!g_domain_option)
        return links;
    links.help_page = g_domain_option->GetHelpPage();
    links.support_page = g_domain_option->GetSupportPage();
    links.home_page = g_domain_option->GetHomePage();
    links.check_for_update = [] {
        if (g_domain_option)
            g_domain_option->CheckForUpdate();
    };
    return links;
}

}  // namespace

MainFrame::MainFrame() = default;

bool MainFrame::Create(wxWindowID id, const wxString& title)
{
    return Create(id, title, wxDefaultSize);
}

bool MainFrame::Create(wxWindowID id, const wxString& title, const wxSize& size)
{
    bool themed = size.x > 0 && size.y > 0;
    long style = themed ? frame_style : wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN;
    if (!wxFrame::Create(nullptr, id, title, wxDefaultPosition, themed ? size : fallback_size, style,
                         wxFrameNameStr))
        return false;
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
    std::fflush(nullptr);
    // At once: scans, copies and previews are not waited for, and the
    // toolkit's teardown must not run under their feet.
    std::_Exit(0);
}

void MainFrame::Refresh(bool, const wxRect*) {}

void MainFrame::OnClose(wxCloseEvent&)
{
    Quit();
}

void MainFrame::OnUpdateResult(wxCommandEvent& event)
{
    const wxString published = event.GetString();
    if (published.empty()) {
        ShowMessage(_("Update failed!Please check if the network is available."), wxOK | wxCENTRE);
        return;
    }
    if (DomainOption::CompareVersions(GetVersion(), published) < 0) {
        wxString question =
            wxString::Format(_("A new version of %s(%s) is available. Click Yes to open download page."),
                             GetProductName(), published);
        if (ShowMessage(question, wxYES_NO | wxCENTRE, this) == wxID_YES && g_domain_option)
            OpenWebPage(g_domain_option->GetHomePage());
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
    delete page_background_;
    delete locale_;
}

bool MainFrameDIVUVUVADODE::Create(wxWindowID id, const wxString&)
{
    language_ = ReadLanguage();
    ApplyLanguage(locale_, language_);

    wxBitmap background = ThemeBitmap("image/base/bg.png");
    wxSize size = background.IsOk() ? background.GetSize() : wxSize(0, 0);
    if (!MainFrame::Create(id, GetProductName(), size))
        return false;

    auto* panel = new BackgroundPanel;
    panel->Create(this, wxID_ANY, wxPoint(0, 0), size.x > 0 ? size : GetClientSize(), wxBORDER_NONE,
                  wxPanelNameStr);
    if (background.IsOk())
        panel->SetBackgroundBitmap(background);

    wxRect title = FaceRect("/face/titlewindow");
    title_bar_ = new TitleWindow;
    title_bar_->Create(panel, Strip(background, title.x, title.y, size.x - title.x, title.height),
                       title.GetPosition());
    title_bar_->SetLanguage(language_);
    const WebLinks links = LinksFromOptions();
    title_bar_->SetLinks(links);

    int toolbar_height = FaceHeight("/face/toolwindow");
    int toolbar_y = title.y + title.height;
    toolbar_ = new UxToolbar;
    toolbar_->Create(panel, Strip(background, 0, toolbar_y, size.x, toolbar_height), wxPoint(0, toolbar_y));
    toolbar_->SetLinks(links);

    int top = toolbar_y + toolbar_height;
    page_background_ = size.y > top ? CropBitmapNew(background, 0, top, size.x, size.y - top) : new wxBitmap;

    type_page_ = new UxRecoveryTypeWindow;
    type_page_->Create(panel, page_background_, wxPoint(0, top));
    partition_page_ = new UxRecoveryPartitionWindow;
    partition_page_->Create(panel, page_background_, wxPoint(0, top));
    partition_page_->Hide();
    file_page_ = new UxRecoveryFileWindow;
    file_page_->Create(panel, page_background_, wxPoint(0, top));
    file_page_->Hide();
    WirePages();

    Centre(wxBOTH);
    if (background.IsOk())
        SetShape(RoundedShape(size.x, size.y, 5.4));
    RecoveryController::Instance();
    if (background.IsOk())
        Fit();
    return true;
}

void MainFrameDIVUVUVADODE::WirePages()
{
    type_page_->Attach(partition_page_);
    partition_page_->Attach(type_page_);
    file_page_->Attach(partition_page_);
    partition_page_->Attach(file_page_);
}

void MainFrameDIVUVUVADODE::OnLanguageChosen(wxCommandEvent& event)
{
    language_ = event.GetInt();
    WriteLanguage(language_);
    ApplyLanguage(locale_, language_);
    title_bar_->SetLanguage(language_);
    const WebLinks links = LinksFromOptions();
    title_bar_->SetLinks(links);

    toolbar_->SetCaptions();
    toolbar_->Refresh(true);
    toolbar_->Update();
    type_page_->RefreshLabels();
    type_page_->Refresh(false);
    type_page_->Update();
    partition_page_->RefreshLabels();
    partition_page_->Refresh(false);
    partition_page_->Update();
    file_page_->GetBrowser()->RefreshLabels();
    file_page_->RefreshLabels();
    file_page_->Refresh(false);
    file_page_->Update();
}
