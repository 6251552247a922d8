// ResultsBrowser: the results browser of the found-files page. The tree of
// the scanned source and its type folders on the left; on the right the
// selected folder's files, 100 per page with tick boxes, beside a black
// preview pane. It also carries the recovery command.
//
// Scale: a folder may hold hundreds of thousands of files. Paging walks at
// most one page of the folder's file list, a new type folder appends one tree
// item, and the browser keeps nothing per find besides the rows on show.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>
#include <unordered_map>

#include <wx/hashmap.h>
#include <wx/splitter.h>
#include <wx/timer.h>
#include <wx/treebase.h>

#include "window/results_view.h"

class wxBitmap;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxDatePickerCtrl;
class wxListEvent;
class wxSearchCtrl;
class wxStaticText;
class wxSizer;
class wxImage;
class wxImageList;
class wxListCtrl;
class wxPanel;
class UxTreeCtrl;
class UxTreeItemData;
class PictureWindow;
class ThumbnailGrid;
class wxToggleButton;
struct ShownFile;
struct ShownFolder;
struct RecoveryTask;

class ResultsBrowser : public wxSplitterWindow {
public:
    enum { ID_SPLITTER = 3, ID_PREVIOUS = 3, ID_NEXT = 4, ID_LIST = 2 };
    static constexpr int kPageRows = 100;
    // Clicks at or left of this x in a row hit its tick box.
    static constexpr int kCheckAreaWidth = 24;
    // The list's columns.
    enum { kColumnNumber = 0, kColumnName, kColumnSize, kColumnDate, kColumnCamera, kColumnState, kColumns };
    // Tree tick states (state images).
    enum { kUnticked = 0, kTicked = 1, kMixed = 2 };

    ResultsBrowser() = default;
    ResultsBrowser(wxWindow* parent, const wxPoint& position, const wxSize& size,
                     const wxString& name = "splitter");
    ~ResultsBrowser() override;

    // Makes the chosen source the tree's root, unticked and selected; the
    // list stays empty.
    void ShowSource(ShownFolder* source);
    // Appends a type folder the scan has just made under the source; its
    // text carries its file count, "jpg (128)".
    void AddFolder(ShownFolder* folder);
    // Brings the type folders' counts up to date while the scan fills them.
    void RefreshFolderCounts();
    // "jpg (128)".
    static wxString FolderText(const wxString& name, uint64_t files);
    // Empties the tree, the list and the page state.
    void Clear();
    // Asks for an output folder (never one on the scanned drive) and runs
    // the recovery dialog over the task's ticked files; false when the
    // person chose no folder.
    bool Recover(RecoveryTask* task);
    void RefreshLabels();

    // What the ticked files of a task need on the drive of an output folder,
    // and which of them fit there, taken in list order: a file that does
    // not fit is passed over, and smaller ones after it may still fit.
    struct SpacePlan {
        bool fits_all = true;  // also when the free space cannot be told
        uint64_t needed_bytes = 0;
        uint64_t free_bytes = 0;
        uint64_t fitting = 0;
        std::vector<ShownFile*> passed_over;
    };
    static SpacePlan PlanSpace(RecoveryTask* task, const wxString& folder);
    static wxString SpaceText(const SpacePlan& plan, const wxString& folder);
    // "3 files ticked, 1.2 MB".
    static wxString TickedText(uint64_t files, uint64_t bytes);

    // The order and the filter of the list: the selected folder is shown
    // again from its first page.
    void SetSort(SortColumn column, bool ascending);
    SortColumn GetSortColumn() const { return sort_; }
    bool IsSortAscending() const { return ascending_; }
    void SetFilter(const ResultsFilter& filter);
    const ResultsFilter& GetFilter() const { return filter_; }
    // A click on a column's header: sorts by it, the same one again reverses.
    void ClickColumn(int column);
    // What the scan could not read of the source, once it has ended (the
    // finds touching it are marked damaged); null while it runs.
    void SetUnreadable(const std::vector<unreadable_range>* ranges);
    // The damage of the file of a row, in words; empty for an intact one.
    wxString RowDamage(long row) const;
    // The details worker has read more finds: the rows and thumbnails on
    // show take their dates, cameras and decode verdicts. A sorted or
    // filtered list keeps its order until it is sorted or filtered again.
    void RefreshDetails();
    // Files the list shows of the selected folder in a sorted or filtered
    // order; empty while it walks the folder itself.
    const std::vector<ShownFile*>& GetView() const { return view_; }

    // How the recovery command asks for a folder: returns the chosen path,
    // empty when the person cancels. The default (also after a null chooser)
    // shows the directory chooser.
    using FolderChooser = std::function<wxString(const wxString& prompt)>;
    static void SetFolderChooser(FolderChooser chooser);

    // The size a picture is drawn at in a preview pane: its own when it
    // fits, otherwise scaled down to the pane keeping its proportions.
    static wxSize PreviewSize(const wxSize& picture, const wxSize& pane);

    // For tests and the benchmark: what is on show.
    wxButton* GetPreviousButton() const { return previous_button_; }
    wxButton* GetNextButton() const { return next_button_; }
    UxTreeCtrl* GetTree() const { return tree_; }
    wxListCtrl* GetList() const { return list_; }
    wxPanel* GetPreviewPanel() const { return preview_panel_; }
    // "No preview..." in the pane, shown while it has no picture.
    wxStaticText* GetNoPreviewText() const { return no_preview_text_; }
    wxStaticText* GetPageLabel() const { return page_label_; }
    wxStaticText* GetTickedLabel() const { return ticked_label_; }
    wxSearchCtrl* GetNameFilter() const { return name_filter_; }
    wxChoice* GetSizeFilter() const { return size_filter_; }
    wxDatePickerCtrl* GetDateFrom() const { return date_from_; }
    wxDatePickerCtrl* GetDateTo() const { return date_to_; }
    wxCheckBox* GetHideDamaged() const { return hide_damaged_; }
    // Reads the filter bar into the filter, as its controls do.
    void ApplyFilterControls();
    // The thumbnails of the page in place of the list, or the list again.
    void ShowGrid(bool shown);
    bool IsGridShown() const;
    ThumbnailGrid* GetGrid() const { return grid_; }
    wxToggleButton* GetGridToggle() const { return grid_toggle_; }
    // The photo of a row large, in a window of its own with its details.
    void OpenPicture(long row);
    PictureWindow* GetPictureWindow() const { return picture_window_; }
    const wxImage* GetPreview() const { return preview_; }
    ShownFile* GetPageFirst() const { return page_first_; }
    ShownFile* GetPageLast() const { return page_last_; }
    int GetPageNumber() const { return page_number_; }
    wxTreeItemId GetRootItem() const { return root_; }
    wxTreeItemId FindFolderItem(const wxString& name) const;
    ShownFile* FileOfRow(long row) const;
    // The window that receives the list's mouse clicks.
    wxWindow* GetListClickWindow() const { return list_click_window_; }

    // The actions behind the controls, callable as the controls call them.
    void ShowNextPage();
    void ShowPreviousPage();
    void ToggleFolder(const wxTreeItemId& item);
    // A left click at `point` of the list's row area (the coordinates of
    // GetListClickWindow, which the list's hit test takes). True when
    // the click is used up here (a tick, or nothing hit); false when the list
    // should go on and select the row.
    bool ClickList(const wxPoint& point);
    // Space in the list: ticks the selected rows, or unticks them when every
    // one is ticked already.
    void ToggleSelectedRows();
    // Ctrl+A in the list: selects every row of the page.
    void SelectAllRows();

private:
    void OnPrevPage(wxCommandEvent& event);
    void OnNextPage(wxCommandEvent& event);
    void OnTreeSelChanged(wxTreeEvent& event);
    void OnStateImageClick(wxTreeEvent& event);
    void OnPreviewReady(wxCommandEvent& event);
    void OnListLeftDown(wxMouseEvent& event);
    void OnListDoubleClick(wxMouseEvent& event);
    void OnListKeyDown(wxKeyEvent& event);
    void OnListMotion(wxMouseEvent& event);
    void OnColumnClick(wxListEvent& event);
    wxSizer* CreateFilterBar(wxWindow* parent);
    void ShowFolderFromStart();
    void FillViewPage();
    void SetRowTick(long row, int state);
    void OnPreviewPaint(wxPaintEvent& event);

    void CreateRightPane();
    // What a row shows in a column, drawn from its file.
    wxString CellText(long row, long column) const;
    int CellImage(long row, long column) const;  // the tick box, the damaged mark, or -1
    // The page becomes `files`, none selected.
    void ShowRows(std::vector<ShownFile*> files);
    // Column widths that keep every column in the list's view.
    void FitColumns();
    void FillPageForward(ShownFile* file);
    void DeleteRows();
    void ShowPageNumber();
    void ClearPreview();
    // "No preview..." in the pane's middle when it shows no picture, wrapped
    // to the pane's width.
    void PlaceNoPreviewText();
    void ClosePicture();
    void SyncGrid();
    void PreviewRow(long row);
    void ShowTicked(uint64_t files, uint64_t bytes);
    void SetFolderTick(const wxTreeItemId& item, int state, bool by_user);
    // Brings the tree's ticks in line with the files: each type folder
    // unticked, ticked or mixed, and the source from its folders.
    void UpdateTicks();
    static void CountTicks(UxTreeItemData* data);
    static void RecountTicks(UxTreeItemData* data);
    UxTreeItemData* ItemDataOf(const ShownFolder* folder) const;
    void RefreshRowImages();
    int RowImage(long row) const;
    void TickFiles(ShownFolder* folder, int state);

    using FolderItems = std::unordered_map<wxString, wxTreeItemId, wxStringHash, wxStringEqual>;

    UxTreeCtrl* tree_ = nullptr;
    wxListCtrl* list_ = nullptr;
    wxPanel* right_panel_ = nullptr;
    wxPanel* preview_panel_ = nullptr;
    wxImage* preview_ = nullptr;
    wxBitmap* preview_scaled_ = nullptr;  // preview_ fitted to the pane, remade when the pane's size changes
    wxStaticText* no_preview_text_ = nullptr;
    long last_preview_row_ = -1;
    wxImageList* check_images_ = nullptr;
    wxButton* previous_button_ = nullptr;
    wxButton* next_button_ = nullptr;
    wxStaticText* page_label_ = nullptr;
    wxStaticText* ticked_label_ = nullptr;
    wxSearchCtrl* name_filter_ = nullptr;
    wxChoice* size_filter_ = nullptr;
    wxStaticText* from_label_ = nullptr;
    wxDatePickerCtrl* date_from_ = nullptr;
    wxStaticText* to_label_ = nullptr;
    wxDatePickerCtrl* date_to_ = nullptr;
    wxCheckBox* hide_damaged_ = nullptr;
    wxTimer filter_timer_;
    wxToggleButton* grid_toggle_ = nullptr;
    ThumbnailGrid* grid_ = nullptr;
    PictureWindow* picture_window_ = nullptr;
    SortColumn sort_ = SortColumn::none;
    bool ascending_ = true;
    ResultsFilter filter_;
    bool view_active_ = false;
    std::vector<ShownFile*> view_;
    size_t view_start_ = 0;
    const std::vector<unreadable_range>* unreadable_ = nullptr;
    long tip_row_ = -2;
    uint64_t ticked_files_ = 0;
    uint64_t ticked_bytes_ = 0;
    std::vector<ShownFile*> page_files_;  // the rows of the page on show
    ShownFile* page_first_ = nullptr;
    ShownFile* page_last_ = nullptr;
    int page_number_ = 0;
    wxTreeItemId root_;
    FolderItems folder_items_;
    bool selecting_ = false;
    wxWindow* list_click_window_ = nullptr;

    wxDECLARE_DYNAMIC_CLASS(ResultsBrowser);
    wxDECLARE_EVENT_TABLE();
};
