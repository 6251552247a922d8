#include "window/ux_recovery_partition_window.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <wx/activityindicator.h>
#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/admin_restart.h"
#include "window/base/ux_disk_radio_button.h"
#include "window/base/ux_hyperlink_ctrl.h"
#include "window/saved_scans.h"
#include "window/base/ux_word_button.h"
#include "window/disk_image_dialog.h"
#include "window/main_frame.h"
#include "window/message_box.h"
#include "window/page_parts.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxRecoveryPartitionWindow, wxControl);

wxBEGIN_EVENT_TABLE(UxRecoveryPartitionWindow, wxControl)
    EVT_PAINT(UxRecoveryPartitionWindow::OnPaint)
    EVT_BUTTON(UxRecoveryPartitionWindow::ID_BACK, UxRecoveryPartitionWindow::OnBack)
    EVT_BUTTON(UxRecoveryPartitionWindow::ID_SCAN, UxRecoveryPartitionWindow::OnScan)
    EVT_BUTTON(UxRecoveryPartitionWindow::ID_RESTART, UxRecoveryPartitionWindow::OnRestart)
    EVT_HYPERLINK(UxRecoveryPartitionWindow::ID_IMPORT, UxRecoveryPartitionWindow::OnImport)
    EVT_HYPERLINK(UxRecoveryPartitionWindow::ID_SAVE_IMAGE, UxRecoveryPartitionWindow::OnSaveImage)
    EVT_COMMAND(wxID_ANY, EVT_SOURCES_READY, UxRecoveryPartitionWindow::OnSourcesReady)
    EVT_COMMAND(wxID_ANY, EVT_IMAGE_SOURCE_ADDED, UxRecoveryPartitionWindow::OnImageSourceAdded)
wxEND_EVENT_TABLE()

namespace {

// Around every block and card, as the toolkit's default border.
constexpr int block_border = 5;

bool AnyDriveNeedsRights(const ShownFolder* root)
{
    for (ShownFolder* drive = root->FirstChild(); drive; drive = drive->Next())
        if (NeedsAdministratorRights(drive))
            return true;
    return false;
}

wxString LookingText()
{
    return _("Looking for drives...");
}

// The caption of a source's card: the whole surface of a drive is named in
// the user's language, with its size.
wxString CardCaption(const ShownFolder* source)
{
    const device_node* record = source->record;
    if (!record || !record->whole_disk)
        return source->display_name;
    return _("Whole disk") + " [" + wxString::FromUTF8(record->detail) + "]";
}

wxString CardTip(const ShownFolder* source)
{
    wxString tip = source->display_name;
    if (source->record && source->record->open_error)
        tip += "\n" + SourceReadFailure(source->record);
    return tip;
}

wxString RightsNoticeText()
{
    return _("Scanning a drive needs administrator rights: start the program as administrator to scan drives. "
             "Disk images can always be imported.");
}

}  // namespace

namespace {

bool ProcessRunsAsRoot()
{
    return ::geteuid() == 0;
}

UxRecoveryPartitionWindow::RootCheck& RunsAsRoot()
{
    static UxRecoveryPartitionWindow::RootCheck check = ProcessRunsAsRoot;
    return check;
}

}  // namespace

void UxRecoveryPartitionWindow::SetRootCheck(RootCheck check)
{
    RunsAsRoot() = check ? check : ProcessRunsAsRoot;
}

bool NeedsAdministratorRights(const ShownFolder* source)
{
    const device_node* record = source->record;
    // EPERM is the kernel refusing the drive to anyone, root included (a
    // locked-down system, a sandbox): rights would not help there.
    return record && !record->image && record->open_error == EACCES;
}

UxRecoveryPartitionWindow::UxRecoveryPartitionWindow() : task_(new RecoveryTask) {}

UxRecoveryPartitionWindow::~UxRecoveryPartitionWindow()
{
    delete group_;
    if (task_->source_tree)
        RecoveryController::Instance()->FreeSources(task_);
    delete task_;
}

bool UxRecoveryPartitionWindow::Create(wxWindow* parent, const wxBitmap* background, const wxPoint& position,
                                       const wxValidator& validator)
{
    background_ = background;
    wxSize size = background && background->IsOk() ? background->GetSize() : wxSize(0, 0);
    width_ = size.x;
    height_ = size.y;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, ID_PAGE, position, size, wxBORDER_NONE, validator, wxControlNameStr))
        return false;
    frame_colour_ = FaceColour("/face/partition-window/paint-color/client-rect-line");

    wxBitmap big_normal = ThemeBitmap("image/base/big-normal.png");
    int buttons_y = height_ - (big_normal.IsOk() ? big_normal.GetHeight() : 0) - 10;
    back_button_ = new UxWordButton;
    back_button_->Create(this, ID_BACK, wxPoint(0, buttons_y));
    SetUpBigButton(back_button_, big_normal, background_);
    scan_button_ = new UxWordButton;
    scan_button_->Create(this, ID_SCAN, wxPoint(0, buttons_y));
    SetUpBigButton(scan_button_, big_normal, background_);
    scan_button_->Bind(wxEVT_SIZE, &UxRecoveryPartitionWindow::OnScanSize, this);
    // The page reads the selection from the group when "Scan" is pressed.
    Bind(wxEventTypeTag<wxCommandEvent>(uxEVT_RADIOBUTTON_SELECTED), &UxRecoveryPartitionWindow::OnSourceSelected,
         this);

    import_link_ = new UxHyperLinkCtrl;
    import_link_->Create(this, ID_IMPORT, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxHL_DEFAULT_STYLE);
    wxColour link_colour = FaceColour("/face/partition-window/hyperlink/textcolour");
    import_link_->SetNormalColour(link_colour);
    import_link_->SetVisitedColour(link_colour);
    import_link_->SetParentBackground(background_);
    int link_y = buttons_y + FacePosition("/face/partition-window/import-file").y;
    import_link_->Move(width_ - import_link_->GetSize().x - 10, link_y);
    save_image_link_ = new UxHyperLinkCtrl;
    save_image_link_->Create(this, ID_SAVE_IMAGE, " ", wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxHL_DEFAULT_STYLE);
    save_image_link_->SetNormalColour(link_colour);
    save_image_link_->SetVisitedColour(link_colour);
    save_image_link_->SetParentBackground(background_);
    save_image_link_->Move(width_ - save_image_link_->GetSize().x - 10, link_y - 24);

    RefreshLabels();
    return true;
}

void UxRecoveryPartitionWindow::RefreshLabels()
{
    wxFont font = BoldGuiFont(14);
    back_button_->SetCaption(_("Back"), font);
    scan_button_->SetCaption(_("Scan"), font);
    import_link_->SetLabel(_("If you have disk image,you can import it. >>"));
    import_link_->SetSize(import_link_->GetBestSize());
    import_link_->Move(width_ - import_link_->GetSize().x - 10, import_link_->GetPosition().y);
    save_image_link_->SetLabel(_("Save a disk image..."));
    save_image_link_->SetSize(save_image_link_->GetBestSize());
    save_image_link_->Move(width_ - save_image_link_->GetSize().x - 10, save_image_link_->GetPosition().y);
    if (looking_text_)
        looking_text_->SetLabel(LookingText());
    if (restart_button_) {
        restart_button_->SetLabel(_("Restart with administrator rights"));
        restart_button_->SetMinSize(restart_button_->GetBestSize());
    }
    for (int i = 0; group_ && i < group_->count; ++i) {
        auto* card = static_cast<UxDiskRadioButton*>(group_->buttons[i]);
        ShownFolder* source = card->GetPartition();
        if (source && source->record && source->record->whole_disk) {
            source->display_name = CardCaption(source);
            card->SetText(source->display_name);
            card->SetToolTip(CardTip(source));
            card->Refresh();
        }
    }
    FitSourceList();  // the notices, in the new language, wrap afresh
}

void UxRecoveryPartitionWindow::Resize(const wxSize& size)
{
    int moved = size.y - height_;
    width_ = size.x;
    height_ = size.y;
    SetSize(size);
    for (wxWindow* button : {static_cast<wxWindow*>(back_button_), static_cast<wxWindow*>(scan_button_)}) {
        button->Move(button->GetPosition().x, button->GetPosition().y + moved);
        static_cast<UxWordButton*>(button)->SetBackgroundBitmap(*background_);
        button->Refresh();
    }
    for (wxWindow* link : {static_cast<wxWindow*>(import_link_), static_cast<wxWindow*>(save_image_link_)}) {
        link->Move(width_ - link->GetSize().x - 10, link->GetPosition().y + moved);
        link->Refresh();
    }
    // Built again at the new width; the selection stays.
    if (source_list_)
        BuildSourceList();
    Refresh();
}

void UxRecoveryPartitionWindow::OnScanSize(wxSizeEvent&)
{
    int y = scan_button_->GetPosition().y;
    back_button_->Move(30, y);
    scan_button_->Move(30 + back_button_->GetSize().x + 10, y);
}

void UxRecoveryPartitionWindow::OnNotify(LumSubject* subject, void* argument)
{
    const bool results = subject->GetMessageCode() == MSG_SAVED_SCAN_CHOSEN;
    if (subject->GetMessageCode() == MSG_TYPES_CHOSEN || results) {
        task_->category_mask = results ? 0 : *static_cast<int*>(argument);
        pending_results_ = results ? *static_cast<std::string*>(argument) : std::string();
        results_stand_in_ = false;
        task_->source_window = this;
        RecoveryController* controller = RecoveryController::Instance();
        controller->EnumerateSources(task_);
        // The images imported before are the person's choice until the program ends.
        for (const wxString& path : imported_)
            controller->OpenImageFile(task_, path);
        BuildSourceList();  // says that it is looking; the drives come with EVT_SOURCES_READY
        // A saved scan of an image file (or of a source no longer here) is
        // opened through a card of its own; a drive's comes with the listing.
        if (results)
            OpenSavedScanSource(task_, pending_results_);
    }
    Show();
}

bool UxRecoveryPartitionWindow::OpenPendingResults()
{
    if (pending_results_.empty() || !group_)
        return false;
    ShownFolder* source = FindSavedScanSource(group_, pending_results_, task_, &results_stand_in_);
    if (!source)
        return false;
    task_->scan_source = source->record;
    task_->chosen_source = source;
    task_->resume_session = pending_results_;
    task_->show_saved_only = true;
    pending_results_.clear();
    Hide();
    SetMessageCode(MSG_SOURCE_CHOSEN);
    Notify(task_);
    return true;
}

void UxRecoveryPartitionWindow::ClearSourceList()
{
    delete group_;
    group_ = nullptr;
    if (source_list_) {
        RemoveChild(source_list_);
        source_list_->Destroy();
        source_list_ = nullptr;
        rights_notice_ = nullptr;
        restart_button_ = nullptr;
        looking_notice_ = nullptr;
        looking_text_ = nullptr;
    }
}

bool UxRecoveryPartitionWindow::IsLookingForSources() const
{
    return task_->looking_for_sources;
}

void UxRecoveryPartitionWindow::OnSourcesReady(wxCommandEvent& event)
{
    // A listing the page no longer waits for (it went back meanwhile) is dropped.
    if (RecoveryController::Instance()->TakeSources(task_, event)) {
        BuildSourceList();
        OpenPendingResults();
    }
}

void UxRecoveryPartitionWindow::BuildSourceList()
{
    ShownFolder* selected = nullptr;
    if (group_ && group_->selected >= 0 && group_->selected < group_->count)
        selected = static_cast<UxDiskRadioButton*>(group_->buttons[group_->selected])->GetPartition();
    ClearSourceList();
    group_ = new RadioGroup;
    if (!task_->source_tree)
        return;

    int list_height = scan_button_->GetPosition().y - 70;
    source_list_ = new wxScrolled<wxWindow>(this, wxID_ANY, wxPoint(24, 48), wxSize(width_ - 42, list_height),
                                            wxHSCROLL | wxVSCROLL, wxPanelNameStr);
    // The cards wrap to the list's width, so only the vertical bar is ever useful.
    source_list_->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
    source_list_->SetSizer(new wxBoxSizer(wxVERTICAL));
    source_list_->SetBackgroundColour(*wxWHITE);

    auto* blocks = new wxBoxSizer(wxVERTICAL);
    if (task_->looking_for_sources)
        AddLookingNotice(blocks);
    if (AnyDriveNeedsRights(task_->source_tree))
        AddRightsNotice(blocks);
    int id = ID_FIRST_SOURCE;
    for (ShownFolder* drive = task_->source_tree->FirstChild(); drive; drive = drive->Next())
        AddBlock(blocks, drive, id);
    if (group_->count > 0) {
        // A new import first, then what was selected (also before Back, by
        // its path), then the first card.
        UxRadioButton* chosen = group_->buttons[0];
        UxRadioButton* remembered = nullptr;
        UxRadioButton* imported = nullptr;
        for (int i = 0; i < group_->count; ++i) {
            ShownFolder* source = static_cast<UxDiskRadioButton*>(group_->buttons[i])->GetPartition();
            if (source == selected)
                chosen = group_->buttons[i];
            if (!selected && !remembered && !remembered_choice_.empty() && source->device_path == remembered_choice_ &&
                source->display_name == remembered_name_)
                remembered = group_->buttons[i];
            if (!imported && !pending_image_.empty() && IsImageCard(source, pending_image_))
                imported = group_->buttons[i];
        }
        if (remembered)
            chosen = remembered;
        if (imported) {
            chosen = imported;
            pending_image_.clear();
        }
        chosen->SetChecked(true);
        group_->Select(chosen);
        group_->Sync();
    }
    source_list_->GetSizer()->Add(blocks, 0, wxEXPAND | wxALL, block_border);
    FitSourceList();
}

void UxRecoveryPartitionWindow::AddLookingNotice(wxSizer* blocks)
{
    looking_notice_ = new wxWindow(source_list_, wxID_ANY);
    looking_notice_->SetBackgroundColour(*wxWHITE);
    auto* spinner = new wxActivityIndicator(looking_notice_, wxID_ANY);
    spinner->Start();
    looking_text_ = new wxStaticText(looking_notice_, wxID_ANY, LookingText());
    looking_text_->SetFont(GuiFont(11));
    looking_text_->SetForegroundColour(wxColour(80, 80, 80));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(spinner, 0, wxALIGN_CENTER_VERTICAL | wxALL, 6);
    sizer->Add(looking_text_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    looking_notice_->SetSizer(sizer);
    blocks->Add(looking_notice_, 0, wxEXPAND | wxBOTTOM, 8);
}

void UxRecoveryPartitionWindow::AddRightsNotice(wxSizer* blocks)
{
    // Said on the page, before anyone presses "Scan": without rights the
    // drives are listed but cannot be read, while images always can.
    rights_notice_ = new wxWindow(source_list_, wxID_ANY);
    rights_notice_->SetBackgroundColour(wxColour(255, 244, 214));
    auto* text = new wxStaticText(rights_notice_, wxID_ANY, wxEmptyString);
    text->SetForegroundColour(wxColour(110, 72, 0));
    text->SetLabel(RightsNoticeText());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text, 0, wxEXPAND | wxALL, 8);
    // Root already (a sandbox refuses the drive): asking for rights again would not help.
    if (!RunsAsRoot()()) {
        restart_button_ = new wxButton(rights_notice_, ID_RESTART, _("Restart with administrator rights"));
        sizer->Add(restart_button_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 8);
    }
    rights_notice_->SetSizer(sizer);
    blocks->Add(rights_notice_, 0, wxEXPAND | wxBOTTOM, 8);
}

void UxRecoveryPartitionWindow::AddBlock(wxSizer* blocks, ShownFolder* drive, int& id)
{
    wxBitmap disk = ThemeBitmap("image/base/disk.png");
    wxSize disk_size = disk.IsOk() ? disk.GetSize() : wxSize(0, 0);
    wxSize card_size(disk_size.x + 200, disk_size.y + 16);

    auto* cards = new wxWrapSizer(wxHORIZONTAL);
    auto* title = new wxStaticText(source_list_, wxID_ANY, drive->display_name, wxDefaultPosition, wxDefaultSize, 0);
    title->SetFont(wxFontInfo(12).Family(wxFONTFAMILY_SWISS).FaceName("Arial").Bold());
    title->SetBackgroundColour(*wxWHITE);

    for (ShownFolder* partition = drive->FirstChild(); partition; partition = partition->Next()) {
        auto* card = new UxDiskRadioButton;
        card->Create(source_list_, id++, disk, disk, wxDefaultPosition, card_size);
        // The results tree names the source as its card does.
        partition->display_name = CardCaption(partition);
        card->SetText(partition->display_name);
        card->SetTextBelow(false);
        card->FitToLabel();
        card->SetToolTip(CardTip(partition));
        card->SetGap(10);
        card->SetUsage(float(partition->size - partition->free_space), float(partition->size));
        card->SetPartition(partition);
        card->SetBackgroundColour(*wxWHITE);
        cards->Add(card, 0, wxALIGN_CENTER | wxALL, block_border);
        group_->Add(card);
    }

    // A drive without partitions still shows, with room below its title.
    bool empty = !drive->FirstChild();
    blocks->Add(title, 0, wxEXPAND | (empty ? wxBOTTOM : 0), empty ? 60 : 0);
    blocks->Add(cards, 0, wxEXPAND);
}

void UxRecoveryPartitionWindow::FitSourceList()
{
    if (!source_list_)
        return;
    wxSizer* sizer = source_list_->GetSizer();
    if (rights_notice_) {
        // The notice wraps to the list's width, less the borders around it.
        auto* text = wxDynamicCast(rights_notice_->GetChildren().GetFirst()->GetData(), wxStaticText);
        // Room is kept for the vertical bar, which appears once the list
        // outgrows the page: the notice must not re-wrap under it.
        int width = source_list_->GetSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, source_list_);
        if (text)
            text->SetLabel(WrapText(*text, RightsNoticeText(), width - 2 * block_border - 16));
    }
    source_list_->SetScrollRate(10, 10);
    // Laid out at the list's width first: how many lines the cards wrap
    // into, and so the height to scroll through, depends on it.
    source_list_->Layout();
    wxSize minimum = sizer->CalcMin();
    // As wide as the list itself: the cards wrap, so there is never
    // anything to scroll to sideways.
    source_list_->SetVirtualSize(source_list_->GetClientSize().x, minimum.y);
    source_list_->Layout();
}

void UxRecoveryPartitionWindow::OnImageSourceAdded(wxCommandEvent& event)
{
    auto* image = static_cast<ShownFolder*>(event.GetClientData());
    if (!image || !source_list_ || !group_)
        return;
    struct OpenResultsAfter {
        UxRecoveryPartitionWindow* page;
        ~OpenResultsAfter() { page->OpenPendingResults(); }
    } open_results{this};
    // The list may have been built after the import (the drives came in
    // between): the image is listed already.
    for (int i = 0; i < group_->count; ++i) {
        ShownFolder* source = static_cast<UxDiskRadioButton*>(group_->buttons[i])->GetPartition();
        if (source && source->parent == image)
            return;
    }
    // Only this image's block: a second import may already have linked
    // another image after it, and that one comes with its own event.
    auto* blocks = new wxBoxSizer(wxVERTICAL);
    int id = ID_FIRST_SOURCE;
    int first_card = group_->count;
    AddBlock(blocks, image, id);
    source_list_->GetSizer()->Add(blocks, 0, wxEXPAND | wxALL, block_border);
    FitSourceList();
    // Imported to be scanned: "Scan" right after the import scans it.
    if (first_card < group_->count && !pending_image_.empty() &&
        IsImageCard(static_cast<UxDiskRadioButton*>(group_->buttons[first_card])->GetPartition(), pending_image_)) {
        pending_image_.clear();
        group_->Select(group_->buttons[first_card]);
        source_list_->Scroll(0, source_list_->GetVirtualSize().y);
    }
}

bool UxRecoveryPartitionWindow::IsImageCard(const ShownFolder* source, const wxString& path)
{
    return source && source->record && source->record->image && source->device_path == path;
}

void UxRecoveryPartitionWindow::RememberChoice()
{
    remembered_choice_.clear();
    remembered_name_.clear();
    if (group_ && group_->selected >= 0 && group_->selected < group_->count)
        if (ShownFolder* source = static_cast<UxDiskRadioButton*>(group_->buttons[group_->selected])->GetPartition()) {
            remembered_choice_ = source->device_path;
            remembered_name_ = source->display_name;
        }
}

void UxRecoveryPartitionWindow::OnRestart(wxCommandEvent&)
{
    // Until pkexec has an answer: a second press would ask twice.
    restart_button_->Disable();
    auto* frame = wxDynamicCast(wxGetTopLevelParent(this), MainFrame);
    RestartWithRights(
        [frame] {
            if (frame)
                frame->Quit();  // the new instance is up
        },
        [this](RestartOutcome outcome) {
            if (restart_button_)
                restart_button_->Enable();
            ShowMessage(RestartOutcomeText(outcome, LastRestartStatus()), wxOK | wxICON_WARNING, this);
        });
}

void UxRecoveryPartitionWindow::OnImport(wxHyperlinkEvent&)
{
    wxFileDialog dialog(this, _("Open disk image file"), wxEmptyString, wxEmptyString, "Disk Image (*)|*",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_CANCEL)
        ImportImage(dialog.GetPath());
}

void UxRecoveryPartitionWindow::OnSaveImage(wxHyperlinkEvent&)
{
    if (!group_ || group_->selected < 0 || group_->selected >= group_->count)
        return;
    ShownFolder* source = static_cast<UxDiskRadioButton*>(group_->buttons[group_->selected])->GetPartition();
    // The finished image is offered as a source: it joins the list.
    const wxString image = SaveDiskImage(this, source ? source->record : nullptr);
    if (!image.empty())
        ImportImage(image);
}

void UxRecoveryPartitionWindow::ImportImage(const wxString& path)
{
    task_->source_window = this;
    if (std::find(imported_.begin(), imported_.end(), path) == imported_.end())
        imported_.push_back(path);
    pending_image_ = path;
    RecoveryController::Instance()->OpenImageFile(task_, path);
}

void UxRecoveryPartitionWindow::OnSourceSelected(wxCommandEvent&)
{
    // The selection is read from the group when "Scan" is pressed.
}

void UxRecoveryPartitionWindow::OnScan(wxCommandEvent&)
{
    if (!group_ || group_->count == 0 || group_->selected < 0)
        return;
    auto* card = static_cast<UxDiskRadioButton*>(group_->buttons[group_->selected]);
    ShownFolder* source = card->GetPartition();
    if (source->record && source->record->open_error) {
        // Scanning would end at once with nothing found; say why instead.
        ShowMessage(SourceReadFailure(source->record), wxOK | wxICON_WARNING, this);
        return;
    }
    task_->scan_source = source->record;
    task_->chosen_source = source;
    Hide();
    SetMessageCode(MSG_SOURCE_CHOSEN);
    Notify(task_);
}

void UxRecoveryPartitionWindow::OnBack(wxCommandEvent&)
{
    RememberChoice();
    ClearSourceList();
    if (task_->source_tree)
        RecoveryController::Instance()->FreeSources(task_);
    Hide();
    SetMessageCode(MSG_BACK_TO_TYPES);
    Notify(nullptr);
}

void UxRecoveryPartitionWindow::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    if (background_ && background_->IsOk())
        dc.DrawBitmap(*background_, 0, 0, false);

    dc.SetPen(wxPen(frame_colour_, 1));
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(1, 1, width_ - 2, height_ - scan_button_->GetSize().y - 32);

    dc.SetPen(wxPen(FaceColour("/face/partition-window/paint-color/drive-partition/light-rect"), 1));
    dc.SetBrush(wxBrush(FaceColour("/face/partition-window/paint-color/erase-line")));
    dc.DrawRectangle(21, 11, width_ - 42, 28);

    dc.SetFont(GuiFont(13));
    const wxString title = _("Drivers/Partitions");
    // 200 pixels, or wider when a translation needs it.
    int tab_width = std::max(200, dc.GetTextExtent(title).x + 2 * (51 - 22));
    wxColour tab = FaceColour("/face/partition-window/paint-color/drive-partition/deep-rect");
    dc.SetPen(wxPen(tab, 1));
    dc.SetBrush(wxBrush(tab));
    dc.DrawRectangle(22, 12, tab_width, 26);

    dc.SetTextForeground(*wxWHITE);
    // Centred in the tab: taller scripts (Chinese, Japanese) stay inside it.
    dc.DrawText(title, 51, std::min(15, 12 + (26 - dc.GetTextExtent(title).y) / 2));
}
