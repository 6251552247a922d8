// Puts the themed controls on the shipped theme the way the program shows
// them and writes screenshots, so the look can be checked by eye:
//   xvfb-run -a -s "-screen 0 1280x1024x24" norvane_controls_showcase <folder>
#include <cstdio>
#include <functional>
#include <vector>

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/file.h>
#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "window/base/about_dialog.h"
#include "window/base/rounded_shape.h"
#include "window/base/theme_picture.h"
#include "window/base/title_window.h"
#include "window/base/ux_bitmap_button.h"
#include "window/base/ux_bottom_word_button.h"
#include "window/base/ux_check_button.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/web_links.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_static_bitmap.h"
#include "window/base/ux_static_text.h"
#include "window/base/ux_toolbar.h"
#include "window/base/ux_word_button.h"
#include "../screen.h"

namespace {

// Folder for the screenshots, taken from the first argument in OnInit; Shoot writes every picture
// into it.
wxString g_folder;

// Writes the screen rectangle to <folder>/<name>.png.
void Shoot(const wxString& name, const wxRect& rect)
{
    // Pumps 250 ms first so the windows in the rectangle have painted; a failed capture is
    // reported on standard error and the run goes on.
    Pump(250);
    wxString png = g_folder + "/" + name + ".png";
    if (!CaptureScreen(rect, png))
        std::fprintf(stderr, "could not write %s\n", static_cast<const char*>(png.utf8_str()));
}

wxRect ScreenRect(wxWindow* window, int margin = 0)
{
    // Inflate grows the rectangle by margin on every side: a 900 x 520 window with margin 20 gives
    // a 940 x 560 shot starting 20 up and left.
    return wxRect(window->GetScreenPosition(), window->GetSize()).Inflate(margin);
}

// A window that paints a picture, like the frame's background panel and the pages.
class PicturePanel : public wxWindow {
public:
    PicturePanel(wxWindow* parent, const wxBitmap& picture, const wxPoint& pos)
        : picture_(picture)
    {
        // With paint style set before Create, the handler alone draws the background: the picture
        // first, then the optional painter over it.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Create(parent, wxID_ANY, pos, picture.GetSize(), wxBORDER_NONE);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            // Buffered, so the picture and the painter's overlay reach the screen together.
            wxBufferedPaintDC dc(this);
            dc.DrawBitmap(picture_, 0, 0, false);
            if (painter)
                painter(dc);
        });
    }
    const wxBitmap& Picture() const { return picture_; }
    // Extra drawing run after the picture on each paint; left empty, only the picture is drawn.
    std::function<void(wxDC&)> painter;

private:
    wxBitmap picture_;
};

// Buttons held in one state, to show every face side by side.
class StateWordButton : public UxWordButton {
public:
    // Disabled goes through the real Disable so the control shows its own disabled face; every
    // other state is written straight into state_ and repainted.
    void Hold(int state)
    {
        if (state == StateDisabled) {
            Disable();
            return;
        }
        state_ = state;
        Refresh();
    }
};

class StateBottomButton : public UxBottomWordButton {
public:
    // Has no disabled branch; the states board calls Disable itself for that column.
    void Hold(int state)
    {
        state_ = state;
        Refresh();
    }
};

class StateBitmapButton : public UxBitmapButton {
public:
    using UxBitmapButton::UxBitmapButton;
    // Same as the bottom button: the disabled column is reached through Disable, not through Hold.
    void Hold(int state)
    {
        state_ = state;
        Refresh();
    }
};

// Points of zero or less keep the system GUI font's own size.
wxFont GuiFont(int points, bool bold)
{
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (points > 0)
        font.SetPointSize(points);
    if (bold)
        font.MakeBold();
    return font;
}

// Builds a big word button of the given class from the theme's three big faces; the crop rectangle
// gives the cut x and width and the caption's y, and points sets the caption size.
template <class Button>
Button* BigButton(wxWindow* page, const wxBitmap& background, const wxPoint& pos, const wxString& caption,
                  int points)
{
    wxRect crop = FaceRect("/face/base-button/big-button-crop");
    auto* button = new Button;
    button->Create(page, wxID_ANY, pos);
    button->SetBitmaps(ThemeBitmap("image/base/big-normal.png"), crop.x, crop.width,
                       ThemeBitmap("image/base/big-current.png"), ThemeBitmap("image/base/big-pressed.png"));
    button->SetBackgroundBitmap(background);
    button->SetForegroundColour(FaceColour("/face/base-button/big-button-crop/textcolour"));
    button->SetTextY(crop.y);
    button->SetCaption(caption, GuiFont(points, true));
    return button;
}

// The main frame as the program builds it: title bar, toolbar and a page.
// Web addresses for the About box's link and the menu.
WebLinks ShowcaseLinks()
{
    WebLinks links;
    links.help_page = "https://norvane.example/help/";
    links.support_page = "https://norvane.example/support/";
    links.home_page = "https://norvane.example/photo-recovery/";
    return links;
}

// The windows of one built main frame; the frame owns them all and Run destroys it when its shot
// is done.
struct MainWindow {
    wxFrame* frame = nullptr;
    PicturePanel* panel = nullptr;
    PicturePanel* page = nullptr;
    TitleWindow* title = nullptr;
    UxToolbar* toolbar = nullptr;
    wxBitmap page_background;
};

// Stacks title bar, toolbar and page top to bottom over one background, each given the band of
// bg.png just below the one before.
MainWindow BuildMainWindow(const wxPoint& where)
{
    MainWindow w;
    wxBitmap background = ThemeBitmap("image/base/bg.png");
    wxSize size = background.GetSize();
    w.frame = new wxFrame(nullptr, wxID_ANY, GetProductName(), where, size,
                          wxBORDER_NONE | wxFRAME_SHAPED | wxCLIP_CHILDREN);
    w.panel = new PicturePanel(w.frame, background, wxPoint(0, 0));
    wxRect t = FaceRect("/face/titlewindow");
    w.title = new TitleWindow;
    // The title bar's picture runs from t.x to the right edge and is t.height tall, placed at the
    // face's own position.
    w.title->Create(w.panel, CropBitmap(background, t.x, t.y, size.x - t.x, t.height), t.GetTopLeft());
    // 58 is the code the start-up test reads back as English; the settings-menu shot shows the
    // active language checked.
    w.title->SetLanguage(58);
    w.title->SetLinks(ShowcaseLinks());
    int h = FaceHeight("/face/toolwindow");
    w.toolbar = new UxToolbar;
    // The toolbar band starts right under the title band and is h tall.
    w.toolbar->Create(w.panel, CropBitmap(background, 0, t.y + t.height, size.x, h), wxPoint(0, t.y + t.height));
    w.toolbar->SetLinks(ShowcaseLinks());
    // The page takes what is left: for instance a title band ending at y 70 and h of 36 give top
    // 106, and a 520-high picture leaves a page 414 high.
    int top = t.y + t.height + h;
    w.page_background = CropBitmap(background, 0, top, size.x, size.y - top);
    w.page = new PicturePanel(w.panel, w.page_background, wxPoint(0, top));

    // The frame was created with wxFRAME_SHAPED, which SetShape needs to cut it to the rounded
    // outline.
    w.frame->SetShape(RoundedShape(size.x, size.y, 5.4));
    return w;
}

// The category page: four cards, the hint line and "Next".
void FillCategoryPage(MainWindow& w)
{
    PicturePanel* page = w.page;
    const wxBitmap& bg = page->Picture();
    // All four cards share the face's check-button y.
    int top = FacePosition("/face/type-window/check-button").y;
    wxColour caption_colour = FaceColour("/face/type-window/check-button/textcolour");
    struct Card {
        const char* name;
        const char* caption;
        bool checked;
    };
    const Card cards[] = {{"all", "All", true}, {"photo", "Photo", true}, {"media", "Media", false},
                          {"document", "Document", false}};
    int x = 0;
    for (const Card& card : cards) {
        wxString name = card.name;
        wxBitmap normal = ThemeBitmap("image/content/" + name + "-normal.png");
        // The page's own placing: 34, then photo width + 56, then 22 apart.
        x = name == "all" ? 34 : name == "photo" ? normal.GetWidth() + 56 : x + normal.GetWidth() + 22;
        // With every card 120 wide the loop places all at 34, photo at 120 + 56 = 176, media at
        // 176 + 120 + 22 = 318 and document at 460; each card's x feeds the next.
        auto* button = new UxCheckButton;
        button->Create(page, wxID_ANY, normal, ThemeBitmap("image/content/" + name + "-pressed.png"),
                       wxPoint(x, top), normal.GetSize());
        button->SetGap(0);
        button->SetTextY(164);
        button->SetForegroundColour(caption_colour);
        // Each card's background is the page picture cut at its own rectangle, so it blends with
        // what lies under it.
        button->SetBackground(CropBitmap(bg, x, top, normal.GetWidth(), normal.GetHeight()));
        button->SetFont(GuiFont(FaceTextSize("/face/type-window/type-text/font"), true));
        button->SetText(card.caption);
        button->SetTextBelow(true);
        button->SetChecked(card.checked);
    }
    // Drawn on every paint over the picture, centred: its x is half of page width minus text
    // width.
    page->painter = [page](wxDC& dc) {
        dc.SetFont(GuiFont(FaceTextSize("/face/type-window/tiptext/font"), false));
        dc.SetTextForeground(FaceColour("/face/type-window/tiptext/colour"));
        wxString tip = "To get started,please check Recovery Options below.";
        dc.DrawText(tip, (page->GetSize().x - dc.GetTextExtent(tip).x) / 2, FaceRect("/face/type-window/tiptext/rect").y);
    };
    int big = ThemeBitmap("image/base/big-normal.png").GetHeight();
    // Next sits 30 from the left and 10 above the page's bottom edge; its caption size is the crop
    // rectangle's height.
    BigButton<UxWordButton>(page, bg, wxPoint(30, page->GetSize().y - big - 10), "Next",
                            FaceRect("/face/base-button/big-button-crop").height);
}

// The source page: the title tab, drive cards with usage bars, the import
// link over the page picture, and Back / Scan.
void FillSourcePage(MainWindow& w)
{
    PicturePanel* page = w.page;
    const wxBitmap& bg = page->Picture();
    wxSize size = page->GetSize();
    int big = ThemeBitmap("image/base/big-normal.png").GetHeight();
    // Back and Scan share this row, 10 above the page bottom; Scan starts 10 past Back's right
    // edge.
    int buttons_y = size.y - big - 10;
    auto* back = BigButton<UxWordButton>(page, bg, wxPoint(30, buttons_y), "Back", 14);
    BigButton<UxWordButton>(page, bg, wxPoint(30 + back->GetSize().x + 10, buttons_y), "Scan", 14);

    page->painter = [page, big](wxDC& dc) {
        wxSize size = page->GetSize();
        dc.SetPen(wxPen(FaceColour("/face/partition-window/paint-color/client-rect-line"), 1));
        dc.SetBrush(*wxWHITE_BRUSH);
        // The white client box ends 21 pixels above the button row: its bottom is 1 + size.y - big
        // - 32, the buttons start at size.y - big - 10.
        dc.DrawRectangle(1, 1, size.x - 2, size.y - big - 32);
        dc.SetPen(wxPen(FaceColour("/face/partition-window/paint-color/drive-partition/light-rect"), 1));
        dc.SetBrush(wxBrush(FaceColour("/face/partition-window/paint-color/erase-line")));
        // A light-edged bar, then a 200-wide deep block one pixel inside it, form the tab the
        // caption is written on.
        dc.DrawRectangle(21, 11, size.x - 42, 28);
        wxColour deep = FaceColour("/face/partition-window/paint-color/drive-partition/deep-rect");
        dc.SetPen(wxPen(deep));
        dc.SetBrush(wxBrush(deep));
        dc.DrawRectangle(22, 12, 200, 26);
        dc.SetFont(GuiFont(13, false));
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText("Drivers/Partitions", 51, 15);
        dc.SetFont(wxFont(12, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
        dc.SetTextForeground(*wxBLACK);
        dc.DrawText("ATA Samsung SSD 870 (500.1 GB)", 32, 56);
    };

    wxBitmap disk = ThemeBitmap("image/base/disk.png");
    struct Part {
        const char* name;
        float used, total;
    };
    // used and total go to SetUsage for each card's bar; the swap entry passes zero for both.
    const Part parts[] = {{"/dev/sda1 (EFI, vfat) 512.0 MB", 31, 512},
                          {"/dev/sda2 (Home, ext4) 465.2 GB", 301, 465},
                          {"/dev/sda3 (swap) 8.0 GB", 0, 0}};
    // Static so the group outlives this function along with the cards it holds.
    static RadioGroup group;
    for (int i = 0; i < 3; ++i) {
        auto* card = new UxDiskRadioButton;
        // One row at y 84, each card the disk picture plus 200 wide and 16 high, 12 apart: x = 32
        // + i·(w + 212), so a 48-wide picture gives 32, 292 and 552; ids are 20 to 22.
        card->Create(page, 20 + i, disk, disk, wxPoint(32 + i * (disk.GetWidth() + 200 + 12), 84),
                     disk.GetSize() + wxSize(200, 16));
        card->SetText(parts[i].name);
        card->SetTextBelow(false);
        card->SetGap(10);
        card->SetUsage(parts[i].used, parts[i].total);
        card->SetBackgroundColour(*wxWHITE);
        card->SetToolTip(parts[i].name);
        group.Add(card);
    }
    // The first card is checked, selected in the group and the group synced, so it starts as the
    // chosen one.
    group.buttons[0]->SetChecked(true);
    group.Select(group.buttons[0]);
    group.Sync();

    auto* link = new UxHyperLinkCtrl;
    // Created with a placeholder label and no address; the real label comes after the parent
    // background is set, then the control is sized to it.
    link->Create(page, 3, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize, wxHL_DEFAULT_STYLE);
    wxColour link_colour = FaceColour("/face/partition-window/hyperlink/textcolour");
    link->SetNormalColour(link_colour);
    link->SetVisitedColour(link_colour);
    link->SetParentBackground(&page->Picture());
    link->SetLabel("If you have disk image,you can import it. >>");
    link->SetSize(link->GetBestSize());
    // Right-aligned 10 from the page edge; its y is the buttons' row plus the face's import-file
    // offset.
    link->Move(size.x - link->GetSize().x - 10, buttons_y + FacePosition("/face/partition-window/import-file").y);
}

// Every face of every push button, side by side on the theme's own backgrounds.
wxFrame* BuildStatesBoard(const wxPoint& where)
{
    // Two header bands (caption buttons, then toolbar buttons) over a page band.
    wxBitmap background = ThemeBitmap("image/base/bg.png");
    const int header = 106, page = 150;
    // With header 106 and page 150 the board is 362 rows high and as wide as bg.png.
    wxSize size(background.GetWidth(), 2 * header + page);
    wxImage bg = background.ConvertToImage();
    wxImage board(size);
    // The top band of bg.png is pasted twice, then the band just below it fills the bottom 150
    // rows.
    board.Paste(bg.GetSubImage(wxRect(0, 0, size.x, header)), 0, 0);
    board.Paste(bg.GetSubImage(wxRect(0, 0, size.x, header)), 0, header);
    board.Paste(bg.GetSubImage(wxRect(0, header, size.x, page)), 0, 2 * header);
    wxBitmap board_bitmap(board);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "states", where, size, wxBORDER_NONE);
    auto* panel = new PicturePanel(frame, board_bitmap, wxPoint(0, 0));
    // Static, so the capture-less painter can reach them; each label heads a column at x 40 +
    // i·200, light on the first band and dark on the page band.
    static const char* const labels[] = {"normal", "current", "pressed", "disabled"};
    panel->painter = [](wxDC& dc) {
        dc.SetFont(GuiFont(9, false));
        for (int i = 0; i < 4; ++i) {
            dc.SetTextForeground(wxColour(220, 236, 229));
            dc.DrawText(labels[i], 40 + i * 200, 12);
            dc.SetTextForeground(wxColour(104, 116, 112));
            dc.DrawText(labels[i], 40 + i * 200, 2 * header + 12);
        }
    };
    // Column order: normal, current, pressed, disabled, each 200 wide from x 40.
    const int states[] = {StateNormal, StateCurrent, StatePressed, StateDisabled};
    // Three title-bar families, each as normal, hover and pressed images.
    const char* families[3][3] = {
        {"image/titlebar/setting-normal.png", "image/titlebar/setting-current.png",
         "image/titlebar/setting-pressed.png"},
        {"image/titlebar/minimize_normal.png", "image/titlebar/minimize_hover.png",
         "image/titlebar/minimize_pressed.png"},
        {"image/titlebar/close_normal.png", "image/titlebar/close_hover.png", "image/titlebar/close_pressed.png"},
    };
    for (int i = 0; i < 4; ++i) {
        int x = 40 + i * 200;
        for (int k = 0; k < 3; ++k) {
            wxBitmap* normal = LoadThemeBitmap(families[k][0]);
            // The three title-bar buttons of a column sit 41 apart: column 1 puts them at x 240,
            // 281 and 322.
            wxPoint at(x + k * 41, 40);
            auto* button = new StateBitmapButton(panel, wxID_ANY, at, normal->GetSize());
            button->SetImages(normal, LoadThemeBitmap(families[k][1]), LoadThemeBitmap(families[k][2]));
            // Each button's background is its own cut of the board, so it matches what lies behind
            // it.
            button->SetBackground(CropBitmap(board_bitmap, at.x, at.y, normal->GetWidth(), normal->GetHeight()));
            // Disabled goes through Disable, since this Hold has no disabled branch.
            if (states[i] == StateDisabled)
                button->Disable();
            else
                button->Hold(states[i]);
        }
        for (int k = 0; k < 2; ++k) {
            wxString family = k == 0 ? "home" : "help";
            auto* button = new StateBottomButton;
            // Home and Help sit 60 apart in the second header band, 20 below its top.
            button->Create(panel, wxID_ANY, wxPoint(x + k * 60, header + 20));
            button->SetBitmaps(ThemeBitmap("image/toolbar/" + family + "-normal.png"), 0, 0,
                               ThemeBitmap("image/toolbar/" + family + "-current.png"),
                               ThemeBitmap("image/toolbar/" + family + "-pressed.png"));
            // These take the whole board bitmap rather than a cut of it.
            button->SetBackgroundBitmap(board_bitmap);
            button->SetForegroundColour(FaceColour("/face/toolwindow/home-button/textcolour"));
            button->SetTextGap(FaceHeight("/face/toolwindow/home-button"));
            button->SetCaption(k == 0 ? "Home" : "Help",
                               GuiFont(FaceTextSize("/face/toolwindow/home-button/textsize"), false));
            if (states[i] == StateDisabled)
                button->Disable();
            else
                button->Hold(states[i]);
        }
        // Next and Recover sit in the page band, 36 and 92 below its top; StateWordButton's Hold
        // handles the disabled column itself.
        BigButton<StateWordButton>(panel, board_bitmap, wxPoint(x, 2 * header + 36), "Next", 14)->Hold(states[i]);
        BigButton<StateWordButton>(panel, board_bitmap, wxPoint(x, 2 * header + 92), "Recover", 14)
            ->Hold(states[i]);
    }
    return frame;
}

// The see-through statics over the busiest part of the header picture (its
// gradient and the rings of light): a flat fill anywhere would show as a box.
wxFrame* BuildSeeThroughBoard(const wxPoint& where)
{
    wxBitmap background = ThemeBitmap("image/base/bg.png");
    // The rightmost 420 columns of the top 106 rows: a 900-wide picture gives a band from x 480.
    wxRect band(background.GetWidth() - 420, 0, 420, 106);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "see-through", where, band.GetSize(), wxBORDER_NONE);
    auto* panel = new PicturePanel(frame, background.GetSubBitmap(band), wxPoint(0, 0));

    auto* text = new UxStaticText;
    text->Create(panel, wxID_ANY, "UxStaticText over the picture", wxPoint(150, 14));
    // Each static gets the panel's picture as its parent background, which it draws behind its
    // content.
    text->SetParentBackground(&panel->Picture());
    text->SetFont(GuiFont(11, true));
    // Sized after the font change, so the best size fits the bold 11-point text.
    text->SetSize(text->GetBestSize());

    auto* picture = new UxStaticBitmap;
    picture->Create(panel, wxID_ANY, ScaledThemePicture("application/application.png", 80), wxPoint(40, 14));
    picture->SetParentBackground(&panel->Picture());

    auto* link = new UxHyperLinkCtrl;
    link->Create(panel, wxID_ANY, "UxHyperLinkCtrl over the picture", "https://norvane.example/", wxPoint(150, 50),
                 wxDefaultSize, wxBORDER_NONE | wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT);
    link->SetNormalColour(wxColour(255, 214, 120));
    link->SetParentBackground(&panel->Picture());

    auto* percent = new UxStaticText;
    percent->Create(panel, wxID_ANY, "42%", wxPoint(150, 78));
    percent->SetForegroundColour(*wxRED);
    percent->SetParentBackground(&panel->Picture());
    return frame;
}

class ShowcaseApp : public wxApp {
public:
    bool OnInit() override
    {
        // Without a folder argument, returning false ends the program before the main loop starts.
        if (argc < 2) {
            std::fprintf(stderr, "usage: %s <folder for the screenshots>\n", static_cast<const char*>(argv[0]));
            return false;
        }
        g_folder = argv[1];
        // Makes the whole path, parents included.
        wxFileName::Mkdir(g_folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        EnsureImageSupport();
        // Every shot needs the face file; without it the run ends here.
        if (LoadFace(GetFaceFilePath()) != 0) {
            std::fprintf(stderr, "no theme at %s\n", static_cast<const char*>(GetFaceFilePath().utf8_str()));
            return false;
        }
        // A neutral desk behind the windows, so their edges and corners show.
        desk_ = new wxFrame(nullptr, wxID_ANY, "desk", wxPoint(0, 0), wxGetDisplaySize(), wxBORDER_NONE);
        desk_->SetBackgroundColour(wxColour(88, 96, 104));
        desk_->Show();
        // Run is queued so it runs from inside the main loop, where the timers and the modal
        // dialog below can do their work.
        CallAfter(&ShowcaseApp::Run);
        return true;
    }

private:
    void Run()
    {
        wxUIActionSimulator mouse;
        // The pointer is parked near the bottom-right corner, off every window, so no hover shows
        // in the first shots.
        mouse.MouseMove(wxPoint(1270, 1010));

        MainWindow main = BuildMainWindow(wxPoint(40, 40));
        SetTopWindow(main.frame);
        FillCategoryPage(main);
        main.frame->Show();
        Pump(400);
        Shoot("main-window", ScreenRect(main.frame, 20));
        // The top 106 rows of the frame are shot on their own as the title bar and toolbar.
        Shoot("title-and-toolbar", wxRect(main.frame->GetScreenPosition(), wxSize(main.frame->GetSize().x, 106)));

        // Hover on settings, then the mouse held down on "Next".
        wxWindow* settings = main.title->FindWindow(TitleWindow::ID_SETTINGS);
        // Hover spots are relative to the button: 20 right and 14 down.
        mouse.MouseMove(settings->GetScreenRect().GetPosition() + wxPoint(20, 14));
        Pump(200);
        Shoot("hover-settings", wxRect(main.frame->GetScreenPosition() + wxPoint(main.frame->GetSize().x - 260, 0),
                                       wxSize(260, 106)));
        wxWindow* help = main.toolbar->GetHelpButton();
        mouse.MouseMove(help->GetScreenPosition() + wxPoint(help->GetSize().x / 2, 16));
        Pump(200);
        Shoot("hover-help", wxRect(main.frame->GetScreenPosition() + wxPoint(main.frame->GetSize().x - 260, 0),
                                   wxSize(260, 106)));

        // The settings menu with the active language checked. The menu runs
        // its own loop, so the steps inside it are timed, not pumped.
        wxTimer open_languages, shoot_menu;
        // Fires while the menu's own loop runs; the keys move down twice and then right to open
        // the languages submenu.
        open_languages.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            wxUIActionSimulator keys;
            keys.Char(WXK_DOWN);
            keys.Char(WXK_DOWN);
            keys.Char(WXK_RIGHT);
        });
        // Shoots the open menu, then sends three Escapes to close what is open.
        shoot_menu.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            Shoot("settings-menu", wxRect(main.frame->GetScreenPosition() + wxPoint(main.frame->GetSize().x - 330, 0),
                                          wxSize(560, 300)));
            wxUIActionSimulator keys;
            for (int i = 0; i < 3; ++i)
                keys.Char(WXK_ESCAPE);
        });
        // Both timers count from here, so the click below must open the menu within 600 ms.
        open_languages.StartOnce(600);
        shoot_menu.StartOnce(1400);
        wxWindow* settings_button = main.title->FindWindow(TitleWindow::ID_SETTINGS);
        mouse.MouseMove(settings_button->GetScreenPosition() + wxPoint(20, 14));
        Pump(100);
        mouse.MouseClick();
        // The 2000 ms pump outlasts the 1400 ms shot, so both timers have fired before the frame
        // is replaced.
        Pump(2000);

        // About, over the main window.
        wxTimer shoot_about;
        // ShowAboutDialog runs modally, so a timer finds the dialog among the top-level windows,
        // shoots it and ends it to let the call return.
        shoot_about.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* dialog = wxDynamicCast(window, AboutDialog)) {
                    Shoot("about-dialog", ScreenRect(dialog, 24));
                    dialog->EndModal(0);
                }
            }
        });
        shoot_about.StartOnce(800);
        // The pointer goes back to its corner so no hover shows in the About shot.
        mouse.MouseMove(wxPoint(1270, 1010));
        ShowAboutDialog(main.frame, ShowcaseLinks().home_page);

        // The source page: cards, usage bars and the see-through link.
        main.frame->Destroy();
        Pump(200);
        MainWindow source = BuildMainWindow(wxPoint(40, 40));
        SetTopWindow(source.frame);
        FillSourcePage(source);
        source.frame->Show();
        Pump(400);
        Shoot("source-page", ScreenRect(source.frame, 20));
        source.frame->Destroy();

        // Each board is shown, pumped, shot with a margin and destroyed before the next, so no
        // shot shows another window.
        wxFrame* see_through = BuildSeeThroughBoard(wxPoint(40, 40));
        see_through->Show();
        Pump(400);
        Shoot("see-through", ScreenRect(see_through, 10));
        see_through->Destroy();

        wxFrame* states = BuildStatesBoard(wxPoint(40, 40));
        states->Show();
        Pump(400);
        Shoot("button-states", ScreenRect(states, 10));
        states->Destroy();

        // The desk goes last and a short pump lets the destroys complete before the main loop
        // ends.
        desk_->Destroy();
        Pump(100);
        ExitMainLoop();
    }

    // The plain background frame covering the display, made in OnInit and destroyed at the end of
    // Run.
    wxFrame* desk_ = nullptr;
};

} // namespace

wxIMPLEMENT_APP(ShowcaseApp);
