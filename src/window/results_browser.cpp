#include "window/results_browser.h"

#include <algorithm>
#include <vector>

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dirdlg.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wupdlock.h>

#include "bridge/bridge.h"
#include "common/theme_store.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "window/message_box.h"
#include "window/ux_recovery_file_dialog.h"
#include "window/ux_tree_ctrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(ResultsBrowser, wxSplitterWindow);

wxBEGIN_EVENT_TABLE(ResultsBrowser, wxSplitterWindow)
    EVT_BUTTON(ResultsBrowser::ID_PREVIOUS, ResultsBrowser::OnPrevPage)
    EVT_BUTTON(ResultsBrowser::ID_NEXT, ResultsBrowser::OnNextPage)
    EVT_TREE_SEL_CHANGED(UxTreeCtrl::ID_TREE, ResultsBrowser::OnTreeSelChanged)
    EVT_TREE_STATE_IMAGE_CLICK(UxTreeCtrl::ID_TREE, ResultsBrowser::OnStateImageClick)
    EVT_COMMAND(wxID_ANY, EVT_PREVIEW_READY, ResultsBrowser::OnPreviewReady)
wxEND_EVENT_TABLE()

namespace {

constexpr int kSashPosition = 240;
constexpr int kPageBarHeight = 24;
const wxColour kSplitterColour(131, 131, 131);
const wxColour kPageLabelColour(0, 0, 255);

wxString AskForFolder(const wxString& prompt)
{
    return wxDirSelector(prompt, wxString(), wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
}

ResultsBrowser::FolderChooser& Chooser()
{
    static ResultsBrowser::FolderChooser chooser = AskForFolder;
    return chooser;
}

// The window that gets a report list's mouse clicks: in the toolkit's own
// list (the one GTK uses) the rows are drawn in a child window below the
// header, elsewhere the list itself.
wxWindow* RowAreaOf(wxListCtrl* list)
{
#ifndef __WXMSW__
    for (wxWindow* child : list->GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(list->m_mainWin))
            return child;
#endif
    return list;
}

// Only these are previewed; the engine names its finds in lower case.
bool IsPreviewable(const wxString& name)
{
    wxString extension = name.AfterLast('.');
    return wxString(";jpg;png;bmp;gif;").Contains(";" + extension + ";");
}

}  // namespace

ResultsBrowser::ResultsBrowser(wxWindow* parent, const wxPoint& position, const wxSize& size,
                                   const wxString& name)
    : wxSplitterWindow(parent, ID_SPLITTER, position, size, wxSP_LIVE_UPDATE, name)
{
    SetBackgroundColour(kSplitterColour);
    tree_ = new UxTreeCtrl(this);
    CreateRightPane();
    SetMinimumPaneSize(10);
    SplitVertically(tree_, right_panel_, kSashPosition);
    RefreshLabels();
}

ResultsBrowser::~ResultsBrowser()
{
    delete preview_;
    delete preview_scaled_;
    delete check_images_;
}

void ResultsBrowser::CreateRightPane()
{
    right_panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
    auto* right_sizer = new wxBoxSizer(wxHORIZONTAL);

    wxRect preview_face = FaceRect("/face/file-window/preview-window");
    preview_panel_ = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition, preview_face.GetSize(),
                                 wxTAB_TRAVERSAL | wxBORDER_NONE);
    preview_panel_->SetBackgroundColour(*wxBLACK);
    preview_panel_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    preview_panel_->Bind(wxEVT_PAINT, &ResultsBrowser::OnPreviewPaint, this);

    wxRect list_face = FaceRect("/face/file-window/list-window");
    auto* list_panel = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition, list_face.GetSize(),
                                   wxTAB_TRAVERSAL | wxBORDER_NONE);
    list_panel->SetBackgroundColour(*wxWHITE);
    auto* list_sizer = new wxBoxSizer(wxVERTICAL);

    auto* page_bar = new wxBoxSizer(wxHORIZONTAL);
    page_label_ = new wxStaticText(list_panel, wxID_ANY, wxString());
    page_label_->SetForegroundColour(kPageLabelColour);
    previous_button_ = new wxButton(list_panel, ID_PREVIOUS, "<", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    next_button_ = new wxButton(list_panel, ID_NEXT, ">", wxDefaultPosition, wxDefaultSize, wxBORDER_NONE);
    page_bar->AddSpacer(6);
    page_bar->Add(page_label_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddSpacer(180);
    page_bar->Add(previous_button_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddSpacer(6);
    page_bar->Add(next_button_, 0, wxALIGN_CENTER_VERTICAL);

    list_ = new wxListCtrl(list_panel, ID_LIST, wxDefaultPosition,
                           wxSize(list_face.width, list_face.height - kPageBarHeight), wxLC_REPORT | wxBORDER_NONE);
    list_->SetBackgroundColour(*wxWHITE);
    check_images_ = MakeCheckImages(list_, wxSize(16, 16), *wxWHITE);
    list_->SetImageList(check_images_, wxIMAGE_LIST_SMALL);
    if (list_->GetColumnCount() == 0) {
        list_->InsertColumn(0, _("No."), wxLIST_FORMAT_LEFT, 60);
        list_->InsertColumn(1, _("Name"), wxLIST_FORMAT_LEFT, 100);
        list_->InsertColumn(2, _("Size"), wxLIST_FORMAT_LEFT, 80);
        list_->InsertColumn(3, _("Date"), wxLIST_FORMAT_LEFT, 110);
    }
    list_click_window_ = RowAreaOf(list_);
    list_click_window_->Bind(wxEVT_LEFT_DOWN, &ResultsBrowser::OnListLeftDown, this);
    list_click_window_->Bind(wxEVT_LEFT_DCLICK, &ResultsBrowser::OnListDoubleClick, this);
    // The row area hands its keys to the list before acting on them itself.
    list_->Bind(wxEVT_KEY_DOWN, &ResultsBrowser::OnListKeyDown, this);

    list_sizer->Add(list_, 1, wxEXPAND);
    list_sizer->Add(page_bar, 0, wxEXPAND | wxTOP | wxBOTTOM, 1);
    list_panel->SetSizer(list_sizer);
    // The list takes what the sash gives or takes; the preview keeps its width.
    right_sizer->Add(list_panel, 1, wxEXPAND);
    right_sizer->Add(preview_panel_, 0, wxEXPAND);
    right_panel_->SetSizer(right_sizer);
}

void ResultsBrowser::SetFolderChooser(FolderChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : FolderChooser(AskForFolder);
}

void ResultsBrowser::RefreshLabels()
{
    previous_button_->SetLabel("<");
    next_button_->SetLabel(">");
    if (list_->GetColumnCount() < 2)
        return;
    const wxString headers[] = {_("No."), _("Name"), _("Size"), _("Date")};
    for (int column = 0; column < 4 && column < list_->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        item.SetText(headers[column]);
        list_->SetColumn(column, item);
    }
}

void ResultsBrowser::ShowSource(ShownFolder* source)
{
    Clear();
    root_ = tree_->AddRoot(source->display_name, UxTreeCtrl::ImageSource, UxTreeCtrl::ImageSource,
                           new UxTreeItemData(UxTreeItemData::Source, source, source->display_name));
    tree_->SetItemState(root_, 0);
    tree_->SetItemImage(root_, UxTreeCtrl::ImageSourceExpanded, wxTreeItemIcon_Expanded);

    // Folders that exist already are shown without tick boxes; only the
    // scan's type folders (AddFolder) can be ticked.
    struct Mirror {
        UxTreeCtrl* tree;
        void Children(const wxTreeItemId& item, ShownFolder* folder) const
        {
            for (ShownFolder* child = folder->FirstChild(); child; child = child->Next()) {
                wxTreeItemId added = tree->AppendItem(
                    item, child->display_name, UxTreeCtrl::ImageFolder, UxTreeCtrl::ImageFolderSelected,
                    new UxTreeItemData(UxTreeItemData::Folder, child, child->display_name));
                Children(added, child);
            }
        }
    };
    Mirror{tree_}.Children(root_, source);

    selecting_ = true;
    tree_->SelectItem(root_);
    selecting_ = false;
}

void ResultsBrowser::AddFolder(ShownFolder* folder)
{
    if (!root_.IsOk() || folder_items_.count(folder->display_name))
        return;
    auto* data = new UxTreeItemData(UxTreeItemData::Folder, folder, folder->display_name);
    data->shown_count = folder->FileCount();
    wxTreeItemId item = tree_->AppendItem(root_, FolderText(folder->display_name, data->shown_count),
                                          UxTreeCtrl::ImageFolder, UxTreeCtrl::ImageFolderSelected, data);
    tree_->SetItemState(item, 0);
    folder_items_[folder->display_name] = item;
    if (folder_items_.size() == 1)
        tree_->Expand(root_);  // so the first find shows without a click
}

wxString ResultsBrowser::FolderText(const wxString& name, uint64_t files)
{
    return wxString::Format("%s (%llu)", name, static_cast<unsigned long long>(files));
}

void ResultsBrowser::RefreshFolderCounts()
{
    // One read per type folder, and a new text only where the count moved:
    // a few dozen folders at most, whatever the number of finds.
    for (const auto& [name, item] : folder_items_) {
        auto* data = static_cast<UxTreeItemData*>(tree_->GetItemData(item));
        uint64_t count = data && data->folder ? data->folder->FileCount() : 0;
        if (!data || count == data->shown_count)
            continue;
        data->shown_count = count;
        tree_->SetItemText(item, FolderText(name, count));
    }
}

void ResultsBrowser::Clear()
{
    DeleteRows();
    // Deleting the selected item selects another one on the way; that is not the person's choice.
    selecting_ = true;
    tree_->DeleteAllItems();
    selecting_ = false;
    root_ = wxTreeItemId();
    folder_items_.clear();
    page_first_ = nullptr;
    page_last_ = nullptr;
    page_number_ = 0;
    page_label_->SetLabel(wxString());
}

wxTreeItemId ResultsBrowser::FindFolderItem(const wxString& name) const
{
    auto found = folder_items_.find(name);
    return found == folder_items_.end() ? wxTreeItemId() : found->second;
}

ShownFile* ResultsBrowser::FileOfRow(long row) const
{
    if (row < 0 || row >= list_->GetItemCount())
        return nullptr;
    return reinterpret_cast<ShownFile*>(list_->GetItemData(row));
}

void ResultsBrowser::AddRow(long row, int number, ShownFile* file)
{
    list_->InsertItem(row, wxString::Format(" %d", number), file->ticked ? 1 : 0);
    list_->SetItem(row, 1, file->Name());
    list_->SetItem(row, 2, FormatSize(file->Size()));
    list_->SetItem(row, 3, file->FirstDate());
    list_->SetItemPtrData(row, reinterpret_cast<wxUIntPtr>(file));
}

void ResultsBrowser::FillPageForward(ShownFile* file)
{
    wxWindowUpdateLocker frozen(list_);
    for (int number = 1; file; ++number) {
        AddRow(number - 1, number, file);
        page_last_ = file;
        if (number == kPageRows)
            break;
        file = file->Next();
    }
}

void ResultsBrowser::DeleteRows()
{
    list_->DeleteAllItems();
}

void ResultsBrowser::ShowPageNumber()
{
    page_label_->SetLabel(wxString::Format("%d", page_number_));
}

void ResultsBrowser::OnTreeSelChanged(wxTreeEvent& event)
{
    if (selecting_) {
        event.Skip();
        return;
    }
    DeleteRows();
    ShownFolder* folder = tree_->FolderOf(tree_->GetSelection());
    page_first_ = folder ? folder->FirstFile() : nullptr;
    page_last_ = nullptr;
    page_number_ = 1;
    if (page_first_)
        FillPageForward(page_first_);
    ShowPageNumber();
    last_preview_row_ = -1;
}

void ResultsBrowser::OnNextPage(wxCommandEvent&)
{
    ShowNextPage();
}

void ResultsBrowser::OnPrevPage(wxCommandEvent&)
{
    ShowPreviousPage();
}

void ResultsBrowser::ShowNextPage()
{
    ShownFile* next = page_last_ ? page_last_->Next() : nullptr;
    if (!next)
        return;
    DeleteRows();
    ++page_number_;
    page_first_ = next;
    FillPageForward(next);
    ShowPageNumber();
    last_preview_row_ = -1;
}

void ResultsBrowser::ShowPreviousPage()
{
    ShownFile* last = page_first_ ? page_first_->prev : nullptr;
    if (!last)
        return;
    DeleteRows();
    --page_number_;
    page_last_ = last;
    ShownFile* first = last;
    for (int walked = 1; walked < kPageRows && first->prev; ++walked)
        first = first->prev;
    page_first_ = first;
    // The page ends where the next one starts, also when an earlier page was
    // short because the scan had not found more yet.
    wxWindowUpdateLocker frozen(list_);
    int number = 1;
    for (ShownFile* file = first;; file = file->Next()) {
        AddRow(number - 1, number, file);
        if (file == last || ++number > kPageRows)
            break;
    }
    ShowPageNumber();
    last_preview_row_ = -1;
}

void ResultsBrowser::OnStateImageClick(wxTreeEvent& event)
{
    ToggleFolder(event.GetItem());
}

void ResultsBrowser::SetFolderTick(const wxTreeItemId& item, int state, bool by_user)
{
    if (ShownFolder* folder = tree_->FolderOf(item)) {
        folder->ticked = state;
        if (by_user)
            folder->user_set_tick = 1;
    }
    tree_->SetItemState(item, state);
}

void ResultsBrowser::TickAncestors(wxTreeItemId item)
{
    for (item = tree_->GetItemParent(item); item.IsOk() && tree_->GetItemState(item) == 0;
         item = tree_->GetItemParent(item))
        SetFolderTick(item, 1, false);
}

void ResultsBrowser::TickFiles(ShownFolder* folder, int state)
{
    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
        file->ticked.store(state, std::memory_order_relaxed);
    for (ShownFolder* child = folder->FirstChild(); child; child = child->Next())
        TickFiles(child, state);
}

void ResultsBrowser::ToggleFolder(const wxTreeItemId& item)
{
    int current = item.IsOk() ? tree_->GetItemState(item) : -1;
    if (current != 0 && current != 1)
        return;  // an item without a tick box
    int state = current == 1 ? 0 : 1;
    SetFolderTick(item, state, true);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree_->GetFirstChild(item, cookie); child.IsOk();
         child = tree_->GetNextChild(item, cookie))
        SetFolderTick(child, state, true);
    if (state == 1)
        TickAncestors(item);
    if (ShownFolder* folder = tree_->FolderOf(item))
        TickFiles(folder, state);
    // The rows on show may belong to the item or to a folder below it.
    RefreshRowImages();
}

void ResultsBrowser::RefreshRowImages()
{
    wxWindowUpdateLocker frozen(list_);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        list_->SetItemImage(row, FileOfRow(row)->ticked ? 1 : 0);
}

int ResultsBrowser::RowImage(long row) const
{
    wxListItem item;
    item.SetId(row);
    item.SetMask(wxLIST_MASK_IMAGE);
    return list_->GetItem(item) ? item.GetImage() : 0;
}

void ResultsBrowser::OnListLeftDown(wxMouseEvent& event)
{
    wxPoint point = event.GetPosition();
    if (!ClickList(point))
        event.Skip();  // the list selects the row
}

void ResultsBrowser::OnListDoubleClick(wxMouseEvent& event)
{
    // A quick second click on a tick box flips it back, as a second single click would.
    if (event.GetPosition().x <= kCheckAreaWidth)
        ClickList(event.GetPosition());
    else
        event.Skip();
}

bool ResultsBrowser::ClickList(const wxPoint& point)
{
    int flags = 0;
    long row = list_->HitTest(point, flags);
    ShownFile* file = row == wxNOT_FOUND ? nullptr : FileOfRow(row);
    if (!file)
        return true;

    if (point.x <= kCheckAreaWidth) {
        SetRowTick(row, RowImage(row) == 1 ? 0 : 1);
        return true;
    }

    if (row == last_preview_row_)
        return true;
    last_preview_row_ = row;
    wxString name = file->Name();
    if (IsPreviewable(name))
        RecoveryController::Instance()->RequestPreview(file, this);
    return false;
}

void ResultsBrowser::SetRowTick(long row, int state)
{
    list_->SetItemImage(row, state);
    FileOfRow(row)->ticked = state;
    // A ticked file is recovered only when its folder and the source are ticked too.
    wxTreeItemId selected = tree_->GetSelection();
    if (state == 1 && selected.IsOk()) {
        SetFolderTick(selected, 1, false);
        TickAncestors(selected);
    }
}

void ResultsBrowser::OnListKeyDown(wxKeyEvent& event)
{
    int modifiers = event.GetModifiers();
    if (event.GetKeyCode() == WXK_SPACE && modifiers == wxMOD_NONE)
        ToggleSelectedRows();
    else if ((event.GetKeyCode() == 'A' || event.GetKeyCode() == 'a') && modifiers == wxMOD_CONTROL)
        SelectAllRows();
    else
        event.Skip();  // the list's own keys: arrows, Home, End, Page Up and Down
}

void ResultsBrowser::ToggleSelectedRows()
{
    std::vector<long> rows;
    bool all_ticked = true;
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        rows.push_back(row);
        all_ticked = all_ticked && RowImage(row) == 1;
    }
    wxWindowUpdateLocker frozen(list_);
    for (long row : rows)
        SetRowTick(row, all_ticked ? 0 : 1);
}

void ResultsBrowser::SelectAllRows()
{
    wxWindowUpdateLocker frozen(list_);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void ResultsBrowser::OnPreviewReady(wxCommandEvent& event)
{
    delete preview_;
    preview_ = nullptr;
    delete preview_scaled_;
    preview_scaled_ = nullptr;
    if (auto* image = static_cast<PreviewImage*>(event.GetClientData())) {
        preview_ = new wxImage(image->TakeImage());
        delete image;
    }
    preview_panel_->Refresh(false);
}

wxSize ResultsBrowser::PreviewSize(const wxSize& picture, const wxSize& pane)
{
    if (picture.x <= 0 || picture.y <= 0)
        return wxSize(0, 0);
    if (pane.x >= picture.x && pane.y >= picture.y)
        return picture;
    float scaled_height = float(pane.x) * float(picture.y) / float(picture.x);
    // A sliver of a picture still shows as one pixel rather than nothing.
    if (float(pane.y) > scaled_height)
        return wxSize(pane.x, std::max(1, int(scaled_height)));
    return wxSize(std::max(1, int(float(picture.x) * float(pane.y) / float(picture.y))), pane.y);
}

void ResultsBrowser::OnPreviewPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(preview_panel_);
    wxSize pane = preview_panel_->GetClientSize();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(wxPoint(0, 0), pane);

    if (pane.x <= 0 || pane.y <= 0)
        return;
    if (preview_ && preview_->IsOk()) {
        wxSize fitted = PreviewSize(preview_->GetSize(), pane);
        if (!preview_scaled_ || preview_scaled_->GetSize() != fitted) {
            delete preview_scaled_;
            wxImage scaled = fitted == preview_->GetSize() ? *preview_ : preview_->Scale(fitted.x, fitted.y);
            preview_scaled_ = new wxBitmap(scaled);
        }
        dc.DrawBitmap(*preview_scaled_, (pane.x - fitted.x) / 2, (pane.y - fitted.y) / 2, true);
        return;
    }
    wxString text = _("No preview...");
    dc.SetTextForeground(*wxWHITE);
    wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (pane.x - extent.x) / 2, (pane.y - extent.y) / 2);
}

void ResultsBrowser::Recover(RecoveryTask* task)
{
    wxString folder;
    for (;;) {
        folder = Chooser()(_("Recovery output dir can not in scanning disk."));
        if (folder.empty())
            return;
        // Writing onto the disk being rescued could overwrite the very files
        // that are to be saved; so could writing where the disk cannot be told.
        if (!task->scan_source)
            break;
        output_folder_check check = check_output_folder(folder.utf8_string(), task->scan_source);
        if (check.place == folder_place::elsewhere)
            break;
        if (check.place == folder_place::on_source_drive)
            ShowMessage(_("This folder is on the disk that is being recovered. Writing there could overwrite the "
                          "files you want to save.\n\nPlease choose a folder on another disk."),
                        wxOK | wxICON_WARNING);
        else
            ShowMessage(wxString::Format(_("Cannot tell which disk this folder is on (%s), so it could be the disk "
                                           "that is being recovered.\n\nPlease choose a folder on another disk."),
                                         wxString::FromUTF8(check.reason)),
                        wxOK | wxICON_WARNING);
    }

    UxRecoveryFileDialog dialog;
    if (!dialog.Create(wxDefaultPosition, wxDefaultSize, _("Recovery progress dialog.")))
        return;
    wxPoint origin = GetScreenPosition();
    wxSize size = GetSize();
    wxSize dialog_size = dialog.GetSize();
    dialog.Move(origin.x + (size.x - dialog_size.x) / 2, origin.y + (size.y - dialog_size.y) / 2);
    task->output_folder = folder;
    dialog.SetTask(task);
    dialog.ShowModal();
}
