/*
 * Builds the category page and reports the choice made on it. Create lays four picture toggles,
 * "Next", an open-results link and a rebuild check box over the frame's page picture, then
 * RefreshLabels sets their captions and places the link and the box. "Next" hides the page and
 * notifies observers with MSG_TYPES_CHOSEN and the category mask. Opening results hides it and
 * sends MSG_SAVED_SCAN_CHOSEN with a session file path. Resize moves the cards by a share of the
 * page's growth, kept in offset_, and OnNotify shows the page again on MSG_BACK_TO_TYPES.
 */
#include "window/ux_recovery_type_window.h"

#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "domain/domain_option.h"
#include "window/base/ux_check_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/base/ux_word_button.h"
#include "window/page_parts.h"
#include "window/saved_scans.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryTypeWindow, wxControl);

wxBEGIN_EVENT_TABLE(UxRecoveryTypeWindow, wxControl)
    EVT_PAINT(UxRecoveryTypeWindow::OnPaint)
    EVT_BUTTON(UxRecoveryTypeWindow::ID_NEXT, UxRecoveryTypeWindow::OnNext)
    EVT_HYPERLINK(UxRecoveryTypeWindow::ID_OPEN_RESULTS, UxRecoveryTypeWindow::OnOpenResults)
wxEND_EVENT_TABLE()

UxRecoveryTypeWindow::UxRecoveryTypeWindow() = default;

bool UxRecoveryTypeWindow::Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                                  const wxValidator& validator)
{
    // OnPaint draws the whole page picture through wxAutoBufferedPaintDC, which needs this style;
    // it also stops the background being erased before each paint.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    background_ = background;
    // A missing or bad picture gives a 0 by 0 page; base_size_ keeps the creation size that Resize
    // measures its offsets from.
    wxSize size = background && background->IsOk() ? background->GetSize() : wxSize(0, 0);
    width_ = size.x;
    height_ = size.y;
    base_size_ = size;
    if (!wxControl::Create(parent, ID_PAGE, position, size, wxBORDER_NONE, validator, wxControlNameStr))
        return false;

    // buttons_top_ must be set before AddCategoryButton, which places each card at this height and
    // crops the page picture there.
    buttons_top_ = FacePosition("/face/type-window/check-button").y;
    wxColour label_colour = FaceColour("/face/type-window/check-button/textcolour");

    // With cards 140 pixels wide this gives Photo at 196, Media at 358 and Document at 520, after
    // All at the fixed 34: a 22-pixel gap between cards.
    int photo_x = ThemeBitmap("image/content/photo-normal.png").GetWidth() + 56;
    int media_x = photo_x + ThemeBitmap("image/content/media-normal.png").GetWidth() + 22;
    int document_x = media_x + ThemeBitmap("image/content/document-normal.png").GetWidth() + 22;
    all_button_ = AddCategoryButton(ID_ALL, "all", 34, label_colour);
    photo_button_ = AddCategoryButton(ID_PHOTO, "photo", photo_x, label_colour);
    media_button_ = AddCategoryButton(ID_MEDIA, "media", media_x, label_colour);
    document_button_ = AddCategoryButton(ID_DOCUMENT, "document", document_x, label_colour);
    // With All checked CategoryMask returns 0, every category, until the person unticks it.
    all_button_->SetChecked(true);

    next_button_ = new UxWordButton;
    wxBitmap big_normal = ThemeBitmap("image/base/big-normal.png");
    // Without the big-button picture the height is 0 and "Next" sits 10 pixels above the page's
    // bottom edge.
    int big_height = big_normal.IsOk() ? big_normal.GetHeight() : 0;
    next_button_->Create(this, ID_NEXT, wxPoint(30, height_ - big_height - 10));
    // A longer caption resizes the button; OnNextSize then pulls it back inside the page.
    next_button_->Bind(wxEVT_SIZE, &UxRecoveryTypeWindow::OnNextSize, this);
    SetUpBigButton(next_button_, big_normal, background_);

    open_results_link_ = new UxHyperLinkCtrl;
    // The link's text and position are set by RefreshLabels at the end of Create.
    open_results_link_->Create(this, ID_OPEN_RESULTS, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxHL_DEFAULT_STYLE);
    const wxColour link_colour = FaceColour("/face/partition-window/hyperlink/textcolour");
    open_results_link_->SetNormalColour(link_colour);
    // The visited colour is the same, so the link keeps its look after it has been used once.
    open_results_link_->SetVisitedColour(link_colour);
    open_results_link_->SetParentBackground(background_);

    rebuild_box_ = new wxCheckBox(this, wxID_ANY, _("Rebuild photos cut in pieces"));
    // The box starts from the stored option, and each toggle is written back at once by the
    // handler below, so the choice is kept between runs.
    rebuild_box_->SetValue(DomainOption::ReadRebuildPieces());
    rebuild_box_->SetForegroundColour(label_colour);
    rebuild_box_->Bind(wxEVT_CHECKBOX,
                       [](wxCommandEvent& event) { DomainOption::WriteRebuildPieces(event.IsChecked()); });

    // Must come last: it places the link beside "Next" and the box under the cards, so all of them
    // must exist.
    RefreshLabels();
    return true;
}

// Loads the family's normal and pressed pictures, sizes the toggle to the normal one (0 by 0 if it
// is missing) and gives it the piece of page picture it covers, so the card blends into the page.
UxCheckButton* UxRecoveryTypeWindow::AddCategoryButton(wxWindowID id, const wxString& family, int x,
                                                       const wxColour& label_colour)
{
    const wxString folder = "image/content/" + family;
    wxBitmap normal = ThemeBitmap(folder + "-normal.png");
    wxBitmap pressed = ThemeBitmap(folder + "-pressed.png");
    wxSize size = normal.IsOk() ? normal.GetSize() : wxSize(0, 0);
    auto* button = new UxCheckButton;
    button->Create(this, id, normal, pressed, wxPoint(x, buttons_top_), size);
    button->SetGap(0);
    button->SetTextY(164);
    button->SetForegroundColour(label_colour);
    if (background_ && background_->IsOk() && size.x > 0)
        button->SetBackground(CropBitmap(*background_, x, buttons_top_, size.x, size.y));
    return button;
}

void UxRecoveryTypeWindow::RefreshLabels()
{
    wxFont font = BoldGuiFont(FaceHeight("/face/base-button/big-button-crop"));
    next_button_->SetTextY(FacePosition("/face/base-button/big-button-crop").y);
    next_button_->SetCaption(_("Next"), font);
    open_results_link_->SetLabel(_("Open results..."));
    // Placed after the label is set, because the link's best size depends on its text; the same
    // holds for the box.
    PlaceOpenResultsLink();
    rebuild_box_->SetLabel(_("Rebuild photos cut in pieces"));
    rebuild_box_->SetToolTip(_("A camera writes a photo around the files already on its card when it does not fit "
                               "in one gap: at the end of the scan, the pieces of such photos are looked for and "
                               "joined. Untick it to keep each one's first piece as it was found."));
    PlaceRebuildBox();

    font = BoldGuiFont(FaceHeight("/face/type-window/type-text/font"));
    struct Caption {
        UxCheckButton* button;
        wxString text;
    };
    const Caption captions[] = {
        {all_button_, _("All")},
        {photo_button_, _("Photo")},
        {media_button_, _("Media")},
        {document_button_, _("Document")},
    };
    for (const Caption& caption : captions) {
        caption.button->SetFont(font);
        caption.button->SetText(caption.text);
        caption.button->SetTextBelow(true);
    }
}

// Each category adds its own bit, so the order does not matter: Photo and Document ticked gives 1
// + 4 = 5. All ticked gives 0 whatever else is ticked, and nothing ticked also gives 0.
int UxRecoveryTypeWindow::CategoryMask() const
{
    if (all_button_->IsChecked())
        return 0;
    int mask = 0;
    if (photo_button_->IsChecked())
        mask += 1;
    if (document_button_->IsChecked())
        mask += 4;
    if (media_button_->IsChecked())
        mask += 2;
    return mask;
}

void UxRecoveryTypeWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    if (background_ && background_->IsOk())
        dc.DrawBitmap(*background_, 0, 0, false);
    dc.SetFont(GuiFont(FaceHeight("/face/type-window/tiptext/font")));
    dc.SetTextForeground(FaceColour("/face/type-window/tiptext/colour"));
    wxString tip = _("To get started,please check Recovery Options below.");
    int tip_width = dc.GetTextExtent(tip).x;
    // The tip is centred across the page; its height comes from the theme plus offset_.y, so it
    // moves down with the cards.
    dc.DrawText(tip, (width_ - tip_width) / 2, FaceRect("/face/type-window/tiptext/rect").y + offset_.y);
}

void UxRecoveryTypeWindow::Resize(const wxSize& size)
{
    width_ = size.x;
    height_ = size.y;
    // A third of the extra height and half the extra width: from 800 by 500 to 1000 by 650 the
    // offset is (100, 50).
    wxPoint offset((width_ - base_size_.x) / 2, (height_ - base_size_.y) / 3);
    SetSize(size);
    for (UxCheckButton* button : {all_button_, photo_button_, media_button_, document_button_}) {
        // Only the change between the old and new offset is applied, so repeated resizes do not
        // add up.
        wxPoint at = button->GetPosition() - offset_ + offset;
        button->Move(at);
        wxSize card = button->GetSize();
        // The card's background is cut again at its new position, or it would show the picture
        // from where it stood before.
        if (background_ && background_->IsOk() && card.x > 0)
            button->SetBackground(CropBitmap(*background_, at.x, at.y, card.x, card.y));
        button->Refresh();
    }
    // Stored after the loop, because the loop needs the previous offset.
    offset_ = offset;
    wxBitmap big_normal = ThemeBitmap("image/base/big-normal.png");
    // "Next" keeps its x and stays 10 pixels above the bottom edge.
    next_button_->Move(next_button_->GetPosition().x, height_ - (big_normal.IsOk() ? big_normal.GetHeight() : 0) - 10);
    if (background_ && background_->IsOk())
        next_button_->SetBackgroundBitmap(*background_);
    next_button_->Refresh();
    // Placed after "Next" and the cards have moved, since both positions are worked out from their
    // rectangles.
    PlaceOpenResultsLink();
    PlaceRebuildBox();
    Refresh();
}

void UxRecoveryTypeWindow::PlaceRebuildBox()
{
    // Under the cards, centred with them: it belongs to what the scan looks for.
    rebuild_box_->SetSize(rebuild_box_->GetBestSize());
    // All is leftmost and Document rightmost, so their union spans all four cards; the box is
    // centred under it, 16 pixels below.
    const wxRect cards = all_button_->GetRect().Union(document_button_->GetRect());
    const wxSize box = rebuild_box_->GetSize();
    rebuild_box_->Move(cards.x + (cards.width - box.x) / 2, cards.GetBottom() + 16);
}

void UxRecoveryTypeWindow::PlaceOpenResultsLink()
{
    // Bottom right, level with "Next".
    open_results_link_->SetSize(open_results_link_->GetBestSize());
    const wxRect next = next_button_->GetRect();
    const wxSize link = open_results_link_->GetSize();
    // Ten pixels from the right edge and centred on "Next": with "Next" at y 400, 40 high, and a
    // link 16 high, the link's y is 412.
    open_results_link_->Move(width_ - link.x - 10, next.y + (next.height - link.y) / 2);
}

void UxRecoveryTypeWindow::OnOpenResults(wxHyperlinkEvent&)
{
    SavedScansDialog dialog(this);
    // A cancelled dialog or an empty path leaves the page as it is.
    if (dialog.ShowModal() == wxID_OK && !dialog.ChosenPath().empty())
        OpenResults(dialog.ChosenPath());
}

void UxRecoveryTypeWindow::OpenResults(const std::string& session_file)
{
    // Hidden before the notice, so the page that receives it can take its place.
    Hide();
    std::string path = session_file;
    SetMessageCode(MSG_SAVED_SCAN_CHOSEN);
    // The pointer is to a local, valid only during Notify; an observer must copy the path.
    Notify(&path);
}

void UxRecoveryTypeWindow::OnNextSize(wxSizeEvent&)
{
    // A long translation must not push "Next" past the page's right edge.
    wxRect button = next_button_->GetRect();
    // Only a button that passes the right edge is moved, so that its right edge meets the page's
    // edge; a shorter caption does not move it back.
    if (width_ < button.x + button.width)
        next_button_->Move(width_ - button.width, button.y);
}

void UxRecoveryTypeWindow::OnNext(wxCommandEvent&)
{
    Hide();
    int mask = CategoryMask();
    SetMessageCode(MSG_TYPES_CHOSEN);
    // As with the path, the mask is a local, valid only during the call.
    Notify(&mask);
}

void UxRecoveryTypeWindow::OnNotify(LumSubject* subject, void*)
{
    // Any other message code is ignored.
    if (subject->GetMessageCode() == MSG_BACK_TO_TYPES)
        Show();
}
