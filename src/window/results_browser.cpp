/*
 * A splitter with the folder tree on the left and, on the right, a filter bar, one page of finds
 * as a virtual list or a thumbnail grid, a preview pane and a page bar. Choosing a tree folder
 * rebuilds the page from page 1, either by walking the folder's linked files or, when a sort or
 * filter is active, from a vector view built once. Ticks live on the files and folders; per-folder
 * counts in the tree item data grow as files are added and roll up into folder and source tick
 * states. Previews arrive as EVT_PREVIEW_READY events, and Recover checks the output folder's disk
 * and free space before running the copy dialog.
 */
#include "window/results_browser.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dcbuffer.h>
#include <wx/dirdlg.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/srchctrl.h>
#include <wx/tglbtn.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wrapsizer.h>
#include <wx/wupdlock.h>

#include "bridge/bridge.h"
#include "common/theme_store.h"
#include "common/product_info.h"
#include "domain/recovery_controller.h"
#include "domain/domain_events.h"
#include "inspect/picture_decode.h"
#include "window/message_box.h"
#include "window/picture_window.h"
#include "window/thumbnail_grid.h"
#include "window/ux_recovery_file_dialog.h"
#include "window/ux_tree_ctrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(ResultsBrowser, wxSplitterWindow);

// Tree events are matched by the tree's own id; preview answers are taken from any id.
wxBEGIN_EVENT_TABLE(ResultsBrowser, wxSplitterWindow)
    EVT_BUTTON(ResultsBrowser::ID_PREVIOUS, ResultsBrowser::OnPrevPage)
    EVT_BUTTON(ResultsBrowser::ID_NEXT, ResultsBrowser::OnNextPage)
    EVT_TREE_SEL_CHANGED(UxTreeCtrl::ID_TREE, ResultsBrowser::OnTreeSelChanged)
    EVT_TREE_STATE_IMAGE_CLICK(UxTreeCtrl::ID_TREE, ResultsBrowser::OnStateImageClick)
    EVT_COMMAND(wxID_ANY, EVT_PREVIEW_READY, ResultsBrowser::OnPreviewReady)
    EVT_LIST_COL_CLICK(ResultsBrowser::ID_LIST, ResultsBrowser::OnColumnClick)
wxEND_EVENT_TABLE()

namespace {

constexpr int kSashPosition = 200;
// At the smallest window (870 x 580) these leave the list room for all its
// columns.
constexpr int kListMinWidth = 300;
constexpr int kPreviewMinWidth = 150;
constexpr int kPageBarHeight = 24;
constexpr int kFilterBarHeight = 30;
const wxColour kSplitterColour(131, 131, 131);
const wxColour kPageLabelColour(0, 0, 255);
// The list's pictures: the three tick boxes, then the damaged mark.
constexpr int kDamagedImage = 3;
// Typing in the name filter waits this long for the next key before the list follows.
constexpr int kFilterDelayMilliseconds = 250;
// The size filter's steps, in bytes; the first lets every size through.
const uint64_t kSizeSteps[] = {0, 10 * 1024, 100 * 1024, 1024 * 1024};

// The default chooser: the toolkit's folder dialog with no parent, where cancelling gives an empty
// string, which Recover takes as giving up.
wxString AskForFolder(const wxString& prompt)
{
    return wxDirSelector(prompt, wxString(), wxDD_DEFAULT_STYLE, wxDefaultPosition, nullptr);
}

// A function-local static, so there is one chooser for every browser, created on first use;
// SetFolderChooser replaces it for all of them at once.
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
    // Compared by address with the generic list's row window, and returned only if it is among the
    // list's children.
    for (wxWindow* child : list->GetChildren())
        if (static_cast<void*>(child) == static_cast<void*>(list->m_mainWin))
            return child;
#endif
    return list;
}

// The page's rows, drawn from the files as they are painted: a page shows
// a hundred files, and filling a hundred rows of texts and pictures cell by
// cell cost more than drawing the few in view.
class PageList : public wxListCtrl {
public:
    // wxLC_VIRTUAL: the list keeps only a row count and asks for each cell's text and image as it
    // draws.
    PageList(wxWindow* parent, wxWindowID id, const wxSize& size)
        : wxListCtrl(parent, id, wxDefaultPosition, size, wxLC_REPORT | wxLC_VIRTUAL | wxBORDER_NONE)
    {
    }
    // Both must be set before the list is given any rows; CreateRightPane sets them before
    // anything calls SetItemCount.
    std::function<wxString(long row, long column)> text;
    std::function<int(long row, long column)> image;

private:
    wxString OnGetItemText(long row, long column) const override { return text(row, column); }
    // The row's own image is the first column's, i.e. its tick box from CellImage.
    int OnGetItemImage(long row) const override { return image(row, 0); }
    int OnGetItemColumnImage(long row, long column) const override { return image(row, column); }
};

// Photos are previewed, videos and documents not; the engine names its
// finds in lower case.
bool IsPreviewable(const wxString& name)
{
    // The extension alone decides: any picture family other than none can be previewed, and only
    // those are sent for preview or opened on a double-click.
    return picture_family_of(extension_of(name.utf8_string())) != picture_family::none;
}

}  // namespace

// The right pane must exist before SplitVertically and before RefreshLabels, which sets texts on
// its controls.
ResultsBrowser::ResultsBrowser(wxWindow* parent, const wxPoint& position, const wxSize& size,
                                   const wxString& name)
    : wxSplitterWindow(parent, ID_SPLITTER, position, size, wxSP_LIVE_UPDATE, name)
{
    SetBackgroundColour(kSplitterColour);
    tree_ = new UxTreeCtrl(this);
    CreateRightPane();
    // Neither pane can be dragged narrower than 10 pixels.
    SetMinimumPaneSize(10);
    SplitVertically(tree_, right_panel_, kSashPosition);
    RefreshLabels();
}

// The tree, list and panels are child windows freed by the toolkit; only these three are owned as
// plain pointers.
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

    // The theme's face rectangles give only the starting sizes; the sizers below let the panes
    // grow and shrink.
    wxRect preview_face = FaceRect("/face/file-window/preview-window");
    preview_panel_ = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition, preview_face.GetSize(),
                                 wxTAB_TRAVERSAL | wxBORDER_NONE);
    preview_panel_->SetBackgroundColour(*wxBLACK);
    preview_panel_->SetBackgroundStyle(wxBG_STYLE_PAINT);
    preview_panel_->Bind(wxEVT_PAINT, &ResultsBrowser::OnPreviewPaint, this);
    // A control, not drawn text: a long translation wraps to the pane
    // rather than running past its edges.
    no_preview_text_ = new wxStaticText(preview_panel_, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                        wxALIGN_CENTRE_HORIZONTAL);
    no_preview_text_->SetForegroundColour(*wxWHITE);
    no_preview_text_->SetBackgroundColour(*wxBLACK);
    // Skipped first so the panel still does its own size handling, then the text is centred again
    // for the new size.
    preview_panel_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        PlaceNoPreviewText();
    });

    wxRect list_face = FaceRect("/face/file-window/list-window");
    auto* list_panel = new wxPanel(right_panel_, wxID_ANY, wxDefaultPosition, list_face.GetSize(),
                                   wxTAB_TRAVERSAL | wxBORDER_NONE);
    list_panel->SetBackgroundColour(*wxWHITE);
    auto* list_sizer = new wxBoxSizer(wxVERTICAL);

    // The page bar runs under the list and the preview: at the smallest
    // window the list alone has no room for it and the ticked size.
    auto* page_bar = new wxBoxSizer(wxHORIZONTAL);
    page_label_ = new wxStaticText(right_panel_, wxID_ANY, wxString());
    page_label_->SetForegroundColour(kPageLabelColour);
    previous_button_ = new wxButton(right_panel_, ID_PREVIOUS, "<", wxDefaultPosition, wxDefaultSize,
                                    wxBORDER_NONE | wxBU_EXACTFIT);
    next_button_ = new wxButton(right_panel_, ID_NEXT, ">", wxDefaultPosition, wxDefaultSize,
                                wxBORDER_NONE | wxBU_EXACTFIT);
    ticked_label_ = new wxStaticText(right_panel_, wxID_ANY, wxString());
    page_bar->AddSpacer(6);
    page_bar->Add(page_label_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddSpacer(24);
    page_bar->Add(previous_button_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddSpacer(6);
    page_bar->Add(next_button_, 0, wxALIGN_CENTER_VERTICAL);
    // Switches between the list and the thumbnail grid through ShowGrid; both show the same page.
    grid_toggle_ = new wxToggleButton(right_panel_, wxID_ANY, wxString());
    grid_toggle_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& event) { ShowGrid(event.IsChecked()); });
    page_bar->AddSpacer(12);
    page_bar->Add(grid_toggle_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddStretchSpacer();
    page_bar->Add(ticked_label_, 0, wxALIGN_CENTER_VERTICAL);
    page_bar->AddSpacer(8);

    // The list's height is the themed list face less the two bars: a face 400 high gives a list
    // 346 high.
    auto* list = new PageList(list_panel, ID_LIST,
                              wxSize(list_face.width, list_face.height - kPageBarHeight - kFilterBarHeight));
    list->text = [this](long row, long column) { return CellText(row, column); };
    list->image = [this](long row, long column) { return CellImage(row, column); };
    list_ = list;
    list_->SetBackgroundColour(*wxWHITE);
    list_->SetMinSize(wxSize(kListMinWidth, -1));
    // The tick boxes come first (CellImage uses 0 for unticked and 1 for ticked); the warning icon
    // added next becomes index 3, which kDamagedImage names.
    check_images_ = MakeCheckImages(list_, wxSize(16, 16), *wxWHITE);
    check_images_->Add(wxArtProvider::GetBitmap(wxART_WARNING, wxART_LIST, wxSize(16, 16)));
    // SetImageList does not take ownership, which is why the destructor deletes check_images_.
    list_->SetImageList(check_images_, wxIMAGE_LIST_SMALL);
    // The order of insertion must match the kColumn constants, which CellText, CellImage and
    // FitColumns index by.
    if (list_->GetColumnCount() == 0) {
        list_->InsertColumn(kColumnNumber, _("No."), wxLIST_FORMAT_LEFT, 60);
        list_->InsertColumn(kColumnName, _("Name"), wxLIST_FORMAT_LEFT, 100);
        list_->InsertColumn(kColumnSize, _("Size"), wxLIST_FORMAT_LEFT, 80);
        list_->InsertColumn(kColumnDate, _("Date"), wxLIST_FORMAT_LEFT, 130);
        list_->InsertColumn(kColumnCamera, _("Camera"), wxLIST_FORMAT_LEFT, 110);
        list_->InsertColumn(kColumnState, _("State"), wxLIST_FORMAT_LEFT, 90);
    }
    // The mouse handlers go on the window that gets the row clicks, so they fire whichever list
    // implementation draws the rows.
    list_click_window_ = RowAreaOf(list_);
    list_click_window_->Bind(wxEVT_LEFT_DOWN, &ResultsBrowser::OnListLeftDown, this);
    list_click_window_->Bind(wxEVT_LEFT_DCLICK, &ResultsBrowser::OnListDoubleClick, this);
    list_click_window_->Bind(wxEVT_MOTION, &ResultsBrowser::OnListMotion, this);
    // The row area hands its keys to the list before acting on them itself.
    list_->Bind(wxEVT_KEY_DOWN, &ResultsBrowser::OnListKeyDown, this);

    // The grid shares the list's image list, so its tick and damage marks use the same indices.
    grid_ = new ThumbnailGrid(list_panel, check_images_);
    grid_->Hide();
    // The grid asks the same damage index as the State column, so both mark a file alike.
    grid_->is_damaged = [this](const ShownFile* file) { return DamageIndex(unreadable_).Of(file).Damaged(); };
    // Grid indices are list rows, because SyncGrid fills the grid from rows 0 to count-1 in order;
    // an index past the row count is ignored.
    grid_->on_tick = [this](size_t index) {
        long row = long(index);
        if (row < list_->GetItemCount())
            SetRowTick(row, RowImage(row) == 1 ? 0 : 1);
    };
    // A tile's selection selects and focuses the matching list row, even while the list is hidden,
    // so Space and the preview follow the grid.
    grid_->on_select = [this](size_t index) {
        long row = long(index);
        if (row >= list_->GetItemCount())
            return;
        list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        PreviewRow(row);
    };
    grid_->on_open = [this](size_t index) { OpenPicture(long(index)); };

    list_sizer->Add(list_, 1, wxEXPAND);
    list_sizer->Add(grid_, 1, wxEXPAND);
    list_panel->SetSizer(list_sizer);
    // The list and the preview share what the sash and a larger window
    // give, the list most: at the smallest window all its columns show.
    list_panel->SetMinSize(wxSize(kListMinWidth, -1));
    preview_panel_->SetMinSize(wxSize(kPreviewMinWidth, -1));
    // Proportions 3 to 1: of 400 extra pixels the list takes 300 and the preview 100.
    right_sizer->Add(list_panel, 3, wxEXPAND);
    right_sizer->Add(preview_panel_, 1, wxEXPAND);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(CreateFilterBar(right_panel_), 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
    column->Add(right_sizer, 1, wxEXPAND);
    column->Add(page_bar, 0, wxEXPAND | wxTOP | wxBOTTOM, 1);
    right_panel_->SetSizer(column);
    // The columns are refitted whenever the row area's size changes; its client width is what
    // FitColumns divides.
    list_click_window_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        FitColumns();
    });
}

void ResultsBrowser::FitColumns()
{
    const int room = list_click_window_->GetClientSize().x;
    // Nothing to fit before the row area has a width or before all the columns exist.
    if (room <= 0 || list_->GetColumnCount() < kColumns)
        return;
    // Widths the texts need, then what the names and cameras can give up
    // (their texts are cut short with an ellipsis) so that every column
    // stays in view; room to spare goes to them too.
    const int pad = 14;
    auto text = [this](const wxString& sample) { return list_->GetTextExtent(sample).x; };
    int widths[kColumns];
    widths[kColumnNumber] = text(" 100") + pad + 18;  // the tick box is drawn in it
    widths[kColumnName] = text("0000000000.jpg") + pad;
    widths[kColumnSize] = std::max(text("1023.9 KB"), text(_("Size"))) + pad;
    widths[kColumnDate] = std::max(text("2000-00-00 00:00:00"), text(_("Date"))) + pad;
    widths[kColumnCamera] = text("Canon EOS 5D Mark IV") + pad;
    widths[kColumnState] = std::max(text(_("damaged")), text(_("State"))) + pad + 18;  // and the mark
    int total = 0;
    for (int width : widths)
        total += width;
    // When the sum is short of the room, the camera first gives up what it has above its least
    // width, then the name; a shortfall left after both are at their least stays. Spare room is
    // split between them: a spare of 61 gives the name 30 and the camera 31.
    int spare = room - total;
    const int least_name = text("00000.jpg") + pad, least_camera = text(_("Camera")) + pad;
    if (spare < 0) {
        const int from_camera = std::min(-spare, std::max(0, widths[kColumnCamera] - least_camera));
        widths[kColumnCamera] -= from_camera;
        spare += from_camera;
        const int from_name = std::min(-spare, std::max(0, widths[kColumnName] - least_name));
        widths[kColumnName] -= from_name;
        spare += from_name;
    } else {
        widths[kColumnName] += spare / 2;
        widths[kColumnCamera] += spare - spare / 2;
    }
    // Only widths that differ are set, so the frequent size events do not reset every column.
    for (int column = 0; column < kColumns; ++column)
        if (list_->GetColumnWidth(column) != widths[column])
            list_->SetColumnWidth(column, widths[column]);
}

wxSizer* ResultsBrowser::CreateFilterBar(wxWindow* parent)
{
    // The groups wrap onto a second line when the pane (or a language's
    // longer words) has no room for them on one.
    auto* bar = new wxWrapSizer(wxHORIZONTAL);
    name_filter_ = new wxSearchCtrl(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(120, -1));
    name_filter_->ShowCancelButton(true);
    size_filter_ = new wxChoice(parent, wxID_ANY);
    from_label_ = new wxStaticText(parent, wxID_ANY, wxString());
    const long date_style = wxDP_DROPDOWN | wxDP_ALLOWNONE | wxDP_SHOWCENTURY;
    // wxDP_ALLOWNONE lets a picker hold no date, which ApplyFilterControls takes as no bound at
    // that end.
    date_from_ = new wxDatePickerCtrl(parent, wxID_ANY, wxInvalidDateTime, wxDefaultPosition, wxDefaultSize, date_style);
    to_label_ = new wxStaticText(parent, wxID_ANY, wxString());
    date_to_ = new wxDatePickerCtrl(parent, wxID_ANY, wxInvalidDateTime, wxDefaultPosition, wxDefaultSize, date_style);
    // Open at both ends until the person picks a day.
    date_from_->SetValue(wxInvalidDateTime);
    date_to_->SetValue(wxInvalidDateTime);
    hide_damaged_ = new wxCheckBox(parent, wxID_ANY, wxString());
    // Each group stays together on one line; the wrap sizer breaks only between groups.
    auto group = [bar](std::initializer_list<wxWindow*> members) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* member : members)
            row->Add(member, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
        bar->Add(row, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT | wxTOP | wxBOTTOM, 2);
    };
    group({name_filter_});
    group({size_filter_});
    group({from_label_, date_from_, to_label_, date_to_});
    group({hide_damaged_});

    // The timer belongs to the browser, so its event reaches this Bind by the timer's id.
    filter_timer_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ApplyFilterControls(); }, filter_timer_.GetId());
    // Each keystroke restarts the one-shot timer, so typing three letters quickly applies the
    // filter once, 250 ms after the last.
    name_filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { filter_timer_.StartOnce(kFilterDelayMilliseconds); });
    // Clear sends a text event, so the cleared name goes through the same timer.
    name_filter_->Bind(wxEVT_SEARCHCTRL_CANCEL_BTN, [this](wxCommandEvent&) { name_filter_->Clear(); });
    // The size, dates and check box apply at once, without the delay.
    auto now = [this](wxEvent&) { ApplyFilterControls(); };
    size_filter_->Bind(wxEVT_CHOICE, now);
    date_from_->Bind(wxEVT_DATE_CHANGED, now);
    date_to_->Bind(wxEVT_DATE_CHANGED, now);
    hide_damaged_->Bind(wxEVT_CHECKBOX, now);
    return bar;
}

void ResultsBrowser::ApplyFilterControls()
{
    // Stopped because the name text is read here too, so a change from another control leaves no
    // delayed update pending.
    filter_timer_.Stop();
    ResultsFilter filter;
    // Step 0 ("Any size") and no selection (-1) leave min_size as ResultsFilter sets it; step 2
    // gives a minimum of 102400 bytes.
    int step = size_filter_->GetSelection();
    if (step > 0 && step < int(std::size(kSizeSteps)))
        filter.min_size = kSizeSteps[step];
    // Dates reach the filter as ISO year-month-day text; an empty picker leaves that end open.
    if (date_from_->GetValue().IsValid())
        filter.date_from = date_from_->GetValue().FormatISODate().utf8_string();
    if (date_to_->GetValue().IsValid())
        filter.date_to = date_to_->GetValue().FormatISODate().utf8_string();
    // Lower-cased and trimmed at both ends, so " Cat " and "cat" filter alike.
    filter.name_text = name_filter_->GetValue().Lower().Trim().Trim(false).utf8_string();
    filter.hide_damaged = hide_damaged_->GetValue();
    // SetFilter returns early when nothing changed, so repeated triggers cost no rebuild.
    SetFilter(filter);
}

// An empty chooser brings back the folder dialog, undoing an earlier replacement.
void ResultsBrowser::SetFolderChooser(FolderChooser chooser)
{
    Chooser() = chooser ? std::move(chooser) : FolderChooser(AskForFolder);
}

void ResultsBrowser::RefreshLabels()
{
    previous_button_->SetLabel("<");
    next_button_->SetLabel(">");
    ticked_label_->SetLabel(TickedText(ticked_files_, ticked_bytes_));
    name_filter_->SetDescriptiveText(_("Name"));
    PlaceNoPreviewText();
    // The chosen step is kept by index through the relabelling; no selection becomes the first
    // entry.
    int step = std::max(0, size_filter_->GetSelection());
    size_filter_->Clear();
    size_filter_->Append(_("Any size"));
    size_filter_->Append(wxString::Format(_("Over %s"), FormatSize(kSizeSteps[1])));
    size_filter_->Append(wxString::Format(_("Over %s"), FormatSize(kSizeSteps[2])));
    size_filter_->Append(wxString::Format(_("Over %s"), FormatSize(kSizeSteps[3])));
    size_filter_->SetSelection(step);
    from_label_->SetLabel(_("From"));
    to_label_->SetLabel(_("to"));
    hide_damaged_->SetLabel(_("Hide damaged"));
    grid_toggle_->SetLabel(_("Thumbnails"));
    // Translated words change the controls' widths, so the pane is laid out and the columns
    // refitted.
    right_panel_->Layout();
    FitColumns();
    // Only the header texts are rewritten, in place; widths and images stay.
    if (list_->GetColumnCount() < 2)
        return;
    const wxString headers[] = {_("No."), _("Name"), _("Size"), _("Date"), _("Camera"), _("State")};
    for (int column = 0; column < kColumns && column < list_->GetColumnCount(); ++column) {
        wxListItem item;
        item.SetMask(wxLIST_MASK_TEXT);
        item.SetText(headers[column]);
        list_->SetColumn(column, item);
    }
}

void ResultsBrowser::ShowSource(ShownFolder* source)
{
    // Starts from nothing: the last source's tree, rows, view, ticks shown and picture window go
    // first.
    Clear();
    root_ = tree_->AddRoot(source->display_name, UxTreeCtrl::ImageSource, UxTreeCtrl::ImageSource,
                           new UxTreeItemData(UxTreeItemData::Source, source, source->display_name));
    // The root starts with tick state 0; UpdateTicks later derives it from its type folders once
    // there are any.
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
    // Mirror copies the source's own folder tree depth first, each child under its parent's item.
    Mirror{tree_}.Children(root_, source);

    // The flag makes OnTreeSelChanged pass this selection on without building a page for the root.
    selecting_ = true;
    tree_->SelectItem(root_);
    selecting_ = false;
}

void ResultsBrowser::AddFolder(ShownFolder* folder)
{
    // Ignored before ShowSource and for a name already added: type folders are keyed by display
    // name, so a second folder with the same name is not shown.
    if (!root_.IsOk() || folder_items_.count(folder->display_name))
        return;
    auto* data = new UxTreeItemData(UxTreeItemData::Folder, folder, folder->display_name);
    // The count in the label, kept so RefreshFolderCounts rewrites only labels whose count
    // changed.
    data->shown_count = folder->FileCount();
    wxTreeItemId item = tree_->AppendItem(root_, FolderText(folder->display_name, data->shown_count),
                                          UxTreeCtrl::ImageFolder, UxTreeCtrl::ImageFolderSelected, data);
    tree_->SetItemState(item, 0);
    folder_items_[folder->display_name] = item;
    if (folder_items_.size() == 1)
        tree_->Expand(root_);  // so the first find shows without a click
}

// A folder "Pictures" with 42 files reads "Pictures (42)".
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
        // An item without data or folder is skipped, leaving its label as it was.
        uint64_t count = data && data->folder ? data->folder->FileCount() : 0;
        if (!data || count == data->shown_count)
            continue;
        data->shown_count = count;
        tree_->SetItemText(item, FolderText(name, count));
    }
    // Newcomers come unticked unless their folder was ticked as a whole.
    UpdateTicks();
}

void ResultsBrowser::Clear()
{
    // The picture window goes first, along with everything else tied to the old source.
    ClosePicture();
    DeleteRows();
    grid_->SetFiles({});
    // Deleting the selected item selects another one on the way; that is not the person's choice.
    selecting_ = true;
    tree_->DeleteAllItems();
    selecting_ = false;
    root_ = wxTreeItemId();
    folder_items_.clear();
    // shrink_to_fit gives back the view's memory, which for a large scan holds many pointers.
    view_.clear();
    view_.shrink_to_fit();
    view_active_ = false;
    view_start_ = 0;
    unreadable_ = nullptr;
    page_first_ = nullptr;
    page_last_ = nullptr;
    page_number_ = 0;
    page_label_->SetLabel(wxString());
    // Also resets the page bar's ticked text to zero files and bytes.
    ShowTicked(0, 0);
}

wxTreeItemId ResultsBrowser::FindFolderItem(const wxString& name) const
{
    auto found = folder_items_.find(name);
    return found == folder_items_.end() ? wxTreeItemId() : found->second;
}

// Rows outside the page give null, for which CellText answers an empty text and CellImage no
// image.
ShownFile* ResultsBrowser::FileOfRow(long row) const
{
    if (row < 0 || size_t(row) >= page_files_.size())
        return nullptr;
    return page_files_[size_t(row)];
}

wxString ResultsBrowser::CellText(long row, long column) const
{
    const ShownFile* file = FileOfRow(row);
    if (!file)
        return wxString();
    switch (column) {
    case kColumnNumber:
        // Numbers count within the page from 1, so the first row of page 2 also reads 1.
        return wxString::Format(" %ld", row + 1);
    case kColumnName:
        return file->Name();
    case kColumnSize:
        return FormatSize(file->Size());
    case kColumnDate: {
        // Only a date the file itself carries: the day of the scan would read as the file's.
        const std::string date = FileDate(file);
        return date.empty() ? wxString::FromUTF8("\u2014") : wxString::FromUTF8(date);
    }
    case kColumnCamera:
        return wxString::FromUTF8(FileCamera(file));
    case kColumnState:
        // The state depends on the unreadable ranges from SetUnreadable; before they come,
        // DamageIndex is given null.
        return StateText(DamageIndex(unreadable_).Of(file));
    default:
        return wxString();
    }
}

int ResultsBrowser::CellImage(long row, long column) const
{
    const ShownFile* file = FileOfRow(row);
    if (!file)
        return -1;
    // Ticked files show image 1, others 0; only the number and state columns carry images.
    if (column == kColumnNumber)
        return file->ticked ? 1 : 0;
    if (column == kColumnState && DamageIndex(unreadable_).Of(file).Damaged())
        return kDamagedImage;
    return -1;
}

void ResultsBrowser::ShowRows(std::vector<ShownFile*> files)
{
    // As a new page: no row stays selected.
    list_->DeleteAllItems();
    page_files_ = std::move(files);
    // The virtual list needs only the count; its cells are read from page_files_ when drawn, so
    // page_files_ is set first.
    list_->SetItemCount(long(page_files_.size()));
    list_->Refresh(false);
}

void ResultsBrowser::RefreshDetails()
{
    if (!page_files_.empty())
        list_->RefreshItems(0, long(page_files_.size()) - 1);
    // -2 matches no HitTest result (a row or wxNOT_FOUND), so the next mouse move sets the tooltip
    // anew.
    tip_row_ = -2;
    if (grid_->IsShown())
        grid_->Refresh(false);
}

wxString ResultsBrowser::RowDamage(long row) const
{
    return DamageText(DamageIndex(unreadable_).Of(FileOfRow(row)));
}

void ResultsBrowser::OnListMotion(wxMouseEvent& event)
{
    // Skipped first so the list's own hover handling still runs.
    event.Skip();
    int flags = 0;
    long row = list_->HitTest(event.GetPosition(), flags);
    // The tooltip changes only when the pointer moves into another row or off the rows.
    if (row == tip_row_)
        return;
    tip_row_ = row;
    wxString reason = row == wxNOT_FOUND ? wxString() : RowDamage(row);
    if (reason.empty())
        list_click_window_->UnsetToolTip();
    else
        list_click_window_->SetToolTip(reason);
}

// Takes at most kPageRows files from `file` on and leaves page_last_ on the last one, where
// ShowNextPage goes on: with 100 to a page, a 250-file folder's third page holds 50.
void ResultsBrowser::FillPageForward(ShownFile* file)
{
    std::vector<ShownFile*> files;
    files.reserve(kPageRows);
    for (; file && files.size() < size_t(kPageRows); file = file->Next()) {
        files.push_back(file);
        page_last_ = file;
    }
    ShowRows(std::move(files));
}

void ResultsBrowser::DeleteRows()
{
    ShowRows({});
}

// Every page change passes here, which keeps the grid on the same files as the list.
void ResultsBrowser::ShowPageNumber()
{
    page_label_->SetLabel(wxString::Format("%d", page_number_));
    SyncGrid();
}

void ResultsBrowser::SyncGrid()
{
    // Thumbnails are asked for only while the grid is on show.
    if (!grid_->IsShown())
        return;
    std::vector<ShownFile*> files;
    files.reserve(size_t(list_->GetItemCount()));
    for (long row = 0; row < list_->GetItemCount(); ++row)
        files.push_back(FileOfRow(row));
    // Compared first, so an unchanged page is not handed to the grid again.
    if (files != grid_->GetFiles())
        grid_->SetFiles(files);
}

void ResultsBrowser::ShowGrid(bool shown)
{
    // Sets the toggle too, so a call from code and a click on the button leave it in step.
    grid_toggle_->SetValue(shown);
    list_->Show(!shown);
    grid_->Show(shown);
    // Laid out again so the one shown takes the space the hidden one leaves.
    grid_->GetParent()->Layout();
    // Hiding the grid empties it, so it holds no files for a page it no longer shows.
    if (shown)
        SyncGrid();
    else
        grid_->SetFiles({});
}

bool ResultsBrowser::IsGridShown() const
{
    return grid_->IsShown();
}

void ResultsBrowser::OpenPicture(long row)
{
    ShownFile* file = FileOfRow(row);
    if (!file)
        return;
    // One picture window at a time: an earlier one is destroyed before the new one opens.
    if (picture_window_)
        picture_window_->Destroy();
    // A photo joined from its pieces says so where an intact one says nothing.
    const FileDamage damage = DamageIndex(unreadable_).Of(file);
    picture_window_ =
        new PictureWindow(wxGetTopLevelParent(this), file, damage.Damaged() ? DamageText(damage) : StateText(damage));
    // Closed for good: a dialog without a modal loop would only hide.
    picture_window_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { ClosePicture(); });
    picture_window_->Show();
}

// Called by the window's close event and by Clear; nulling the pointer keeps a destroyed window
// from being destroyed again.
void ResultsBrowser::ClosePicture()
{
    if (picture_window_)
        picture_window_->Destroy();
    picture_window_ = nullptr;
}

void ResultsBrowser::OnTreeSelChanged(wxTreeEvent& event)
{
    // Set around selections made by code (ShowSource, Clear); those pass on the event but build no
    // page.
    if (selecting_) {
        event.Skip();
        return;
    }
    ShowFolderFromStart();
    // The picture of a file of another folder would stand for none of these.
    RecoveryController::Instance()->CancelPreviews();
    ClearPreview();
}

void ResultsBrowser::ShowFolderFromStart()
{
    DeleteRows();
    // With no folder under the selection, the page stays empty and is numbered 1.
    ShownFolder* folder = tree_->FolderOf(tree_->GetSelection());
    // Sorted or filtered, the pages index into a list made now; otherwise
    // they walk the folder itself, which a running scan still appends to.
    view_active_ = folder && (sort_ != SortColumn::none || filter_.Active());
    view_.clear();
    view_.shrink_to_fit();
    if (view_active_)
        view_ = BuildView(folder, filter_, sort_, ascending_, DamageIndex(unreadable_));
    view_start_ = 0;
    page_number_ = 1;
    page_first_ = nullptr;
    page_last_ = nullptr;
    if (view_active_)
        FillViewPage();
    else if ((page_first_ = folder ? folder->FirstFile() : nullptr))
        FillPageForward(page_first_);
    ShowPageNumber();
    // -1 means no row of this page is previewed, so a click on row 0 asks for its preview.
    last_preview_row_ = -1;
    tip_row_ = -2;
}

// Shows view_[view_start_, end): with 250 entries, start 200 and 100 to a page, that is entries
// 200 to 249. A start past the end gives an empty page with null bounds.
void ResultsBrowser::FillViewPage()
{
    size_t end = std::min(view_.size(), view_start_ + kPageRows);
    ShowRows(std::vector<ShownFile*>(view_.begin() + long(std::min(view_start_, end)), view_.begin() + long(end)));
    page_first_ = view_start_ < end ? view_[view_start_] : nullptr;
    page_last_ = view_start_ < end ? view_[end - 1] : nullptr;
}

void ResultsBrowser::SetSort(SortColumn column, bool ascending)
{
    sort_ = column;
    ascending_ = ascending;
    int shown = column == SortColumn::name   ? kColumnName
                : column == SortColumn::size ? kColumnSize
                : column == SortColumn::date ? kColumnDate
                : column == SortColumn::camera ? kColumnCamera
                : column == SortColumn::state ? kColumnState
                                              : -1;
    // SortColumn::none removes the arrow; the pages then follow the folder's own order.
    if (shown < 0)
        list_->RemoveSortIndicator();
    else
        list_->ShowSortIndicator(shown, ascending);
    // A new order always starts again at page 1.
    ShowFolderFromStart();
}

void ResultsBrowser::SetFilter(const ResultsFilter& filter)
{
    if (filter == filter_)
        return;
    filter_ = filter;
    ShowFolderFromStart();
}

// Only a sorted or filtered view whose contents depend on damage is rebuilt, at page 1; otherwise
// the rows on show are only redrawn with their new marks.
void ResultsBrowser::SetUnreadable(const std::vector<unreadable_range>* ranges)
{
    unreadable_ = ranges;
    // The marks of the rows on show, and what a filter or sort by state lets through.
    if (view_active_ && (filter_.hide_damaged || sort_ == SortColumn::state)) {
        ShowFolderFromStart();
        return;
    }
    RefreshDetails();
}

void ResultsBrowser::ClickColumn(int column)
{
    // The same column clicked again reverses the order and a new one starts ascending: Name, Name,
    // Size gives names up, names down, sizes up.
    SortColumn key = column == kColumnName    ? SortColumn::name
                     : column == kColumnSize  ? SortColumn::size
                     : column == kColumnDate  ? SortColumn::date
                     : column == kColumnCamera ? SortColumn::camera
                     : column == kColumnState ? SortColumn::state
                                              : SortColumn::none;
    if (key == SortColumn::none)
        return;  // the row numbers are the order on show
    // The same header again turns the order round.
    SetSort(key, key == sort_ ? !ascending_ : true);
}

void ResultsBrowser::OnColumnClick(wxListEvent& event)
{
    ClickColumn(event.GetColumn());
}

// Both the picture and its scaled bitmap are dropped; the pane shows its text until the next
// answer.
void ResultsBrowser::ClearPreview()
{
    delete preview_;
    preview_ = nullptr;
    delete preview_scaled_;
    preview_scaled_ = nullptr;
    PlaceNoPreviewText();
    preview_panel_->Refresh(false);
}

void ResultsBrowser::PlaceNoPreviewText()
{
    const bool shown = !(preview_ && preview_->IsOk());
    no_preview_text_->Show(shown);
    if (!shown)
        return;
    const wxSize pane = preview_panel_->GetClientSize();
    // Set on each call, so a language change shows the next time it is placed.
    no_preview_text_->SetLabel(_("No preview..."));
    // Wrapped 4 pixels in from each side, and at least 1 so a pane of no width still gives Wrap a
    // positive width.
    no_preview_text_->Wrap(std::max(pane.x - 8, 1));
    const wxSize text = no_preview_text_->GetBestSize();
    // Centred in the pane: a 120 × 30 text in a 300 × 200 pane goes at (90, 85).
    no_preview_text_->SetSize((pane.x - text.x) / 2, (pane.y - text.y) / 2, text.x, text.y);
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
    if (view_active_) {
        // No next page once this one reaches the view's end: with 250 entries, a start of 200 plus
        // 100 is past it.
        if (view_start_ + kPageRows >= view_.size())
            return;
        DeleteRows();
        view_start_ += kPageRows;
        ++page_number_;
        FillViewPage();
        ShowPageNumber();
        last_preview_row_ = -1;
        return;
    }
    // Walking goes on from the last file shown, so files the scan appended since then appear on
    // the next page.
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
    if (view_active_) {
        if (view_start_ == 0)
            return;
        DeleteRows();
        // Keeps the start from going below zero.
        view_start_ -= std::min<size_t>(view_start_, kPageRows);
        --page_number_;
        FillViewPage();
        ShowPageNumber();
        last_preview_row_ = -1;
        return;
    }
    // The previous page ends at the file before this page's first; walking back from there finds
    // its start.
    ShownFile* last = page_first_ ? page_first_->prev : nullptr;
    if (!last)
        return;
    DeleteRows();
    --page_number_;
    page_last_ = last;
    ShownFile* first = last;
    // walked starts at 1 because `last` itself is the first file of the page.
    for (int walked = 1; walked < kPageRows && first->prev; ++walked)
        first = first->prev;
    page_first_ = first;
    // The page ends where the next one starts, also when an earlier page was
    // short because the scan had not found more yet.
    std::vector<ShownFile*> files;
    for (ShownFile* file = first;; file = file->Next()) {
        files.push_back(file);
        if (file == last || files.size() >= size_t(kPageRows))
            break;
    }
    ShowRows(std::move(files));
    ShowPageNumber();
    last_preview_row_ = -1;
}

void ResultsBrowser::OnStateImageClick(wxTreeEvent& event)
{
    ToggleFolder(event.GetItem());
}

// user_set_tick records that the person chose this tick; it is only ever set here, never cleared.
void ResultsBrowser::SetFolderTick(const wxTreeItemId& item, int state, bool by_user)
{
    if (ShownFolder* folder = tree_->FolderOf(item)) {
        folder->ticked = state;
        if (by_user)
            folder->user_set_tick = 1;
    }
    tree_->SetItemState(item, state);
}

// Counts only files added since the last call, going on after counted_last, so repeated calls
// during a scan cost only the newcomers. Tick changes outside SetRowTick, which adjusts the totals
// itself, need RecountTicks.
void ResultsBrowser::CountTicks(UxTreeItemData* data)
{
    if (!data || !data->folder)
        return;
    ShownFile* file = data->counted_last ? data->counted_last->Next() : data->folder->FirstFile();
    for (; file; file = file->Next()) {
        ++data->counted;
        if (file->ticked.load(std::memory_order_relaxed)) {
            ++data->ticked_files;
            data->ticked_bytes += file->Size();
        }
        data->counted_last = file;
    }
}

// Counts again from the folder's first file; needed after TickFiles changes every tick at once.
void ResultsBrowser::RecountTicks(UxTreeItemData* data)
{
    if (!data)
        return;
    data->counted = 0;
    data->ticked_files = 0;
    data->ticked_bytes = 0;
    data->counted_last = nullptr;
    CountTicks(data);
}

void ResultsBrowser::UpdateTicks()
{
    if (!root_.IsOk())
        return;
    // A folder shows what its files are: all, none or some ticked. Its own
    // value (what the recovery reads) is whether any of them is.
    bool any_ticked = false, any_unticked = false;
    uint64_t files = 0, bytes = 0;
    for (const auto& [name, item] : folder_items_) {
        auto* data = static_cast<UxTreeItemData*>(tree_->GetItemData(item));
        if (!data || !data->folder)
            continue;
        CountTicks(data);
        // A folder with no files counted keeps its own tick; otherwise 0 of 10 ticked gives
        // kUnticked, 10 of 10 kTicked and 3 of 10 kMixed.
        int state = data->counted == 0 ? (data->folder->ticked ? kTicked : kUnticked)
                    : data->ticked_files == 0            ? kUnticked
                    : data->ticked_files == data->counted ? kTicked
                                                          : kMixed;
        if (tree_->GetItemState(item) != state)
            tree_->SetItemState(item, state);
        data->folder->ticked = state != kUnticked;
        files += data->ticked_files;
        bytes += data->ticked_bytes;
        any_ticked = any_ticked || state != kUnticked;
        // Mixed folders set any_unticked too, so the root is ticked only when every type folder is
        // wholly ticked.
        any_unticked = any_unticked || state != kTicked;
    }
    ShowTicked(files, bytes);
    if (folder_items_.empty())
        return;  // nothing found yet: the source keeps what the person gave it
    int root_state = !any_ticked ? kUnticked : any_unticked ? kMixed : kTicked;
    if (tree_->GetItemState(root_) != root_state)
        tree_->SetItemState(root_, root_state);
    if (ShownFolder* source = tree_->FolderOf(root_))
        source->ticked = root_state != kUnticked;
}

wxString ResultsBrowser::TickedText(uint64_t files, uint64_t bytes)
{
    // The count is formatted in full; 5000000 files still read as such, while the plural form is
    // chosen from a capped value.
    wxString count = wxString::Format("%llu", static_cast<unsigned long long>(files));
    unsigned plural = files > 1000000 ? 1000000 : unsigned(files);  // only picks the plural form
    return wxString::Format(wxPLURAL("%s file ticked, %s", "%s files ticked, %s", plural), count, FormatSize(bytes));
}

void ResultsBrowser::ShowTicked(uint64_t files, uint64_t bytes)
{
    ticked_files_ = files;
    ticked_bytes_ = bytes;
    wxString text = TickedText(files, bytes);
    // Laid out only when the text changed, since its width moves the controls beside it.
    if (ticked_label_->GetLabel() != text) {
        ticked_label_->SetLabel(text);
        ticked_label_->GetParent()->Layout();
    }
}

// Sets every file below `folder`, in child folders too, without touching any counts; callers
// recount afterwards.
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
    if (current != kUnticked && current != kTicked && current != kMixed)
        return;  // an item without a tick box
    // A mixed folder ticks all of its files first: one more click unticks them.
    int state = current == kTicked ? kUnticked : kTicked;
    SetFolderTick(item, state, true);
    if (ShownFolder* folder = tree_->FolderOf(item))
        TickFiles(folder, state);
    RecountTicks(static_cast<UxTreeItemData*>(tree_->GetItemData(item)));
    wxTreeItemIdValue cookie;
    // Only the item's direct children are set and recounted; files deeper down were ticked by
    // TickFiles, but their items are not visited here.
    for (wxTreeItemId child = tree_->GetFirstChild(item, cookie); child.IsOk();
         child = tree_->GetNextChild(item, cookie)) {
        // Children shown without a tick box are left as they are.
        if (tree_->GetItemState(child) == wxTREE_ITEMSTATE_NONE)
            continue;
        SetFolderTick(child, state, true);
        RecountTicks(static_cast<UxTreeItemData*>(tree_->GetItemData(child)));
    }
    // Works out every type folder and the root from the new counts.
    UpdateTicks();
    // The rows on show may belong to the item or to a folder below it.
    RefreshRowImages();
}

void ResultsBrowser::RefreshRowImages()
{
    grid_->Refresh(false);
    list_->Refresh(false);
}

// 1 for a ticked row, 0 otherwise, also for a row outside the page.
int ResultsBrowser::RowImage(long row) const
{
    return CellImage(row, kColumnNumber) == 1 ? 1 : 0;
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
    if (event.GetPosition().x <= kCheckAreaWidth) {
        ClickList(event.GetPosition());
        return;
    }
    int flags = 0;
    long row = list_->HitTest(event.GetPosition(), flags);
    // Only files that can be previewed open the picture window; other double-clicks go to the
    // list.
    if (row != wxNOT_FOUND && IsPreviewable(FileOfRow(row)->Name()))
        OpenPicture(row);
    else
        event.Skip();
}

// Returns true when the click is handled here (off the rows, on the tick area, or on the row
// already previewed); false lets the list select the row once its preview is asked for.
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
    PreviewRow(row);
    return false;
}

void ResultsBrowser::PreviewRow(long row)
{
    ShownFile* file = FileOfRow(row);
    if (!file || row == last_preview_row_)
        return;
    // Recorded even for a file that cannot be previewed, so clicking it again asks for nothing.
    last_preview_row_ = row;
    if (IsPreviewable(file->Name()))
        RecoveryController::Instance()->RequestPreview(file, this);
}

void ResultsBrowser::SetRowTick(long row, int state)
{
    ShownFile* file = FileOfRow(row);
    grid_->Refresh(false);
    // The counts belong to the tree item of the file's parent folder; a file whose folder has no
    // type item changes only its own tick.
    auto* data = file->parent ? ItemDataOf(file->parent) : nullptr;
    // Counted with its old value first, so the change is a difference of one.
    CountTicks(data);
    // exchange reads the old tick and writes the new one in one step: a 2 MB file going from 0 to
    // 1 adds 1 file and 2 MB to its folder's totals.
    bool was = file->ticked.exchange(state, std::memory_order_relaxed) != 0;
    if (data && was && state == 0) {
        --data->ticked_files;
        data->ticked_bytes -= file->Size();
    } else if (data && !was && state != 0) {
        ++data->ticked_files;
        data->ticked_bytes += file->Size();
    }
    list_->RefreshItem(row);
    UpdateTicks();
}

UxTreeItemData* ResultsBrowser::ItemDataOf(const ShownFolder* folder) const
{
    auto found = folder_items_.find(folder->display_name);
    if (found == folder_items_.end())
        return nullptr;
    auto* data = static_cast<UxTreeItemData*>(tree_->GetItemData(found->second));
    // Found by name, then checked to hold this very folder, since two folders can share a display
    // name.
    return data && data->folder == folder ? data : nullptr;
}

void ResultsBrowser::OnListKeyDown(wxKeyEvent& event)
{
    int modifiers = event.GetModifiers();
    // Space toggles the selected rows; Ctrl+A selects every row of the page.
    if (event.GetKeyCode() == WXK_SPACE && modifiers == wxMOD_NONE)
        ToggleSelectedRows();
    else if ((event.GetKeyCode() == 'A' || event.GetKeyCode() == 'a') && modifiers == wxMOD_CONTROL)
        SelectAllRows();
    else
        event.Skip();  // the list's own keys: arrows, Home, End, Page Up and Down
}

// When every selected row is ticked they are all unticked, otherwise all are ticked: two ticked
// and one not ticks all three.
void ResultsBrowser::ToggleSelectedRows()
{
    std::vector<long> rows;
    bool all_ticked = true;
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        rows.push_back(row);
        all_ticked = all_ticked && RowImage(row) == 1;
    }
    // Frozen while the rows change, so the list is redrawn once.
    wxWindowUpdateLocker frozen(list_);
    for (long row : rows)
        SetRowTick(row, all_ticked ? 0 : 1);
}

// Selects only the rows of the page on show.
void ResultsBrowser::SelectAllRows()
{
    wxWindowUpdateLocker frozen(list_);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        list_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

void ResultsBrowser::OnPreviewReady(wxCommandEvent& event)
{
    // Any answer replaces the old picture; with null client data the pane keeps its no-preview
    // text.
    ClearPreview();
    if (auto* image = static_cast<PreviewImage*>(event.GetClientData())) {
        preview_ = new wxImage(image->TakeImage());
        // The PreviewImage is owned here once received; its image is taken before it is deleted.
        delete image;
    }
    PlaceNoPreviewText();
    preview_panel_->Refresh(false);
}

// Fits the picture into the pane, keeping its shape: 400 × 1000 in a 300 × 300 pane would be 750
// high at full width, so the height fits instead, giving 120 × 300.
wxSize ResultsBrowser::PreviewSize(const wxSize& picture, const wxSize& pane)
{
    if (picture.x <= 0 || picture.y <= 0)
        return wxSize(0, 0);
    // Never scaled up: a picture within the pane keeps its size.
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

    // Without a picture, the pane's text control says so.
    if (pane.x <= 0 || pane.y <= 0 || !preview_ || !preview_->IsOk())
        return;
    wxSize fitted = PreviewSize(preview_->GetSize(), pane);
    // The scaled bitmap is kept and remade only when the fitted size changes, so repaints without
    // a resize reuse it.
    if (!preview_scaled_ || preview_scaled_->GetSize() != fitted) {
        delete preview_scaled_;
        wxImage scaled = fitted == preview_->GetSize() ? *preview_ : preview_->Scale(fitted.x, fitted.y);
        preview_scaled_ = new wxBitmap(scaled);
    }
    // true draws with the bitmap's mask.
    dc.DrawBitmap(*preview_scaled_, (pane.x - fitted.x) / 2, (pane.y - fitted.y) / 2, true);
}

// Goes through the ticked files of ticked type folders in list order and takes each one that still
// fits in the space left; a file too large goes to passed_over, and later smaller files may still
// be taken.
ResultsBrowser::SpacePlan ResultsBrowser::PlanSpace(RecoveryTask* task, const wxString& folder)
{
    SpacePlan plan;
    struct statvfs drive;
    // If the drive cannot be read, the plan comes back as ResultsFilter-free defaults, with
    // nothing counted.
    if (::statvfs(folder.utf8_str(), &drive) != 0)
        return plan;  // cannot tell: the copy says so if the drive is full
    // statvfs counts blocks in f_frsize units; 4096 is taken when it reads 0.
    uint64_t block = drive.f_frsize ? drive.f_frsize : 4096;
    // f_bavail: the blocks free to an unprivileged process.
    plan.free_bytes = uint64_t(drive.f_bavail) * block;
    // A file takes whole blocks; each type folder takes one more.
    auto on_disk = [block](uint64_t size) { return (size + block - 1) / block * block + block; };
    uint64_t budget = plan.free_bytes;
    ShownFolder* source = task->chosen_source;
    if (!source || !source->ticked)
        return plan;
    for (ShownFolder* type = source->FirstChild(); type; type = type->Next()) {
        if (!type->ticked)
            continue;
        bool folder_counted = false;
        for (ShownFile* file = type->FirstFile(); file; file = file->Next()) {
            if (!file->ticked)
                continue;
            // With 4096-byte blocks a 5000-byte file needs 8192 plus 4096, i.e. 12288; until a
            // file of this folder fits, each one is charged another 4096 for the folder.
            uint64_t needs = on_disk(file->Size()) + (folder_counted ? 0 : block);
            plan.needed_bytes += needs;
            if (needs <= budget) {
                budget -= needs;
                folder_counted = true;
                ++plan.fitting;
            } else {
                plan.passed_over.push_back(file);  // a smaller one further on may still fit
            }
        }
    }
    // True only when every ticked file was taken.
    plan.fits_all = plan.passed_over.empty();
    return plan;
}

wxString ResultsBrowser::SpaceText(const SpacePlan& plan, const wxString& folder)
{
    // Every ticked file looked at, taken or passed over: e.g. "7 of the 10".
    uint64_t all = plan.fitting + plan.passed_over.size();
    wxString text = wxString::Format(_("The ticked files need %s, but only %s are free on the drive of %s."),
                                     FormatSize(plan.needed_bytes), FormatSize(plan.free_bytes), folder);
    if (plan.fitting == 0)
        return text + "\n\n" + _("None of them fits there. Please choose a folder on a drive with more room.");
    unsigned plural = all > 1000000 ? 1000000 : unsigned(all);  // only picks the plural form
    return text + "\n\n" +
           wxString::Format(wxPLURAL("%llu of the %llu ticked file fits there, taken in list order and passing over "
                                     "those that would not.",
                                     "%llu of the %llu ticked files fit there, taken in list order and passing over "
                                     "those that would not.",
                                     plural),
                            static_cast<unsigned long long>(plan.fitting), static_cast<unsigned long long>(all));
}

// Returns false when the person gives up at any step or the dialog cannot be made, true once the
// copy dialog has run.
bool ResultsBrowser::Recover(RecoveryTask* task)
{
    wxString folder;
    std::vector<ShownFile*> fitted;
    // Runs until a folder passes both checks or the person stops; each continue asks for a folder
    // again.
    for (;;) {
        fitted.clear();
        folder = Chooser()(_("Choose a folder for the recovered files (not on the disk being scanned)"));
        if (folder.empty())
            return false;
        // Writing onto the disk being rescued could overwrite the very files
        // that are to be saved; so could writing where the disk cannot be told.
        if (task->scan_source) {
            output_folder_check check = check_output_folder(folder.utf8_string(), task->scan_source);
            if (check.place != folder_place::elsewhere) {
                if (check.place == folder_place::on_source_drive)
                    ShowMessage(_("This folder is on the disk that is being recovered. Writing there could overwrite "
                                  "the files you want to save.\n\nPlease choose a folder on another disk."),
                                wxOK | wxICON_WARNING);
                else
                    ShowMessage(wxString::Format(_("Cannot tell which disk this folder is on (%s), so it could be the "
                                                   "disk that is being recovered.\n\nPlease choose a folder on "
                                                   "another disk."),
                                                 wxString::FromUTF8(check.reason)),
                                wxOK | wxICON_WARNING);
                continue;
            }
        }
        // Room before copying: a drive that fills up half-way leaves the
        // person with some of the files and no say in which.
        SpacePlan plan = PlanSpace(task, folder);
        if (plan.fits_all)
            break;
        if (plan.fitting == 0) {
            // With nothing fitting, the only choice is another folder; its button answers wxID_YES
            // and Cancel ends the recovery.
            if (ShowQuestion(SpaceText(plan, folder), _("Choose another folder"), wxString(), this) == wxID_YES)
                continue;
            return false;
        }
        // Yes copies what fits, No asks for another folder, anything else (Cancel, closing the
        // box) ends the recovery.
        int answer = ShowQuestion(SpaceText(plan, folder), _("Copy the files that fit"), _("Choose another folder"),
                                  this);
        if (answer == wxID_YES) {
            // `fitted` takes the files that will not fit; they are unticked just below.
            fitted = std::move(plan.passed_over);
            break;
        }
        if (answer != wxID_NO)
            return false;
    }
    // Files passed over because they would not fit: unticked for this
    // recovery only, and ticked again after it.
    std::vector<ShownFile*> passed_over;
    passed_over.swap(fitted);
    for (ShownFile* file : passed_over)
        file->ticked = 0;
    // The destructor ticks them again on every way out of this function, including the early
    // return when the dialog cannot be made.
    struct Retick {
        std::vector<ShownFile*>& files;
        ~Retick()
        {
            for (ShownFile* file : files)
                file->ticked = 1;
        }
    } retick{passed_over};

    // The chosen folder is stored on the task before the task is handed to the dialog.
    UxRecoveryFileDialog dialog;
    if (!dialog.Create(wxGetTopLevelParent(this), wxDefaultPosition, wxDefaultSize, _("Recovering files")))
        return false;
    dialog.CentreOnParent();
    task->output_folder = folder;
    dialog.SetTask(task);
    dialog.ShowModal();
    return true;
}
