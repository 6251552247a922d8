// ResultsBrowser: the results browser of the found-files page. The tree of
// the scanned source and its type folders on the left; on the right the
// selected folder's files, 100 per page with tick boxes, beside a black
// preview pane. It also carries the recovery command.
//
// Scale: a folder may hold hundreds of thousands of files. Paging walks at
// most one page of the folder's file list, a new type folder appends one tree
// item, and the browser keeps nothing per find besides the rows on show.
#pragma once

#include <functional>
#include <unordered_map>

#include <wx/hashmap.h>
#include <wx/splitter.h>
#include <wx/treebase.h>

class wxBitmap;
class wxButton;
class wxImage;
class wxImageList;
class wxListCtrl;
class wxPanel;
class wxStaticText;
class UxTreeCtrl;
struct ShownFile;
struct ShownFolder;
struct RecoveryTask;

class ResultsBrowser : public wxSplitterWindow {
public:
    enum { ID_SPLITTER = 3, ID_PREVIOUS = 3, ID_NEXT = 4, ID_LIST = 2 };
    static constexpr int kPageRows = 100;
    // Clicks at or left of this x in a row hit its tick box.
    static constexpr int kCheckAreaWidth = 24;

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
    // the recovery dialog over the task's ticked files.
    void Recover(RecoveryTask* task);
    void RefreshLabels();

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
    wxStaticText* GetPageLabel() const { return page_label_; }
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
    void SetRowTick(long row, int state);
    void OnPreviewPaint(wxPaintEvent& event);

    void CreateRightPane();
    void AddRow(long row, int number, ShownFile* file);
    void FillPageForward(ShownFile* file);
    void DeleteRows();
    void ShowPageNumber();
    void SetFolderTick(const wxTreeItemId& item, int state, bool by_user);
    void TickAncestors(wxTreeItemId item);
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
    long last_preview_row_ = -1;
    wxImageList* check_images_ = nullptr;
    wxButton* previous_button_ = nullptr;
    wxButton* next_button_ = nullptr;
    wxStaticText* page_label_ = nullptr;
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
