// UxTreeCtrl: the left pane of the results browser. It shows the scanned
// source and its type folders, each with a tick box (state image 0 unticked,
// 1 ticked, 2 some of its files ticked) and a small picture from the theme.
#pragma once

#include <cstdint>

#include <wx/treectrl.h>

struct ShownFile;
struct ShownFolder;

// What a tree item stands for. The tree owns it and deletes it with the item.
class UxTreeItemData : public wxTreeItemData {
public:
    enum Kind { Source = 0, Folder = 1 };

    UxTreeItemData(int kind, ShownFolder* folder, const wxString& name) : kind(kind), folder(folder), name(name) {}

    int kind;
    ShownFolder* folder;  // not owned
    wxString name;     // the folder's display name
    uint64_t shown_count = 0;  // the file count the item's text shows
    // The folder's own files counted so far and how many of them are
    // ticked: a scan appends files, so only those after `counted_last` are
    // new to the count.
    uint64_t counted = 0;
    uint64_t ticked_files = 0;
    uint64_t ticked_bytes = 0;
    ShownFile* counted_last = nullptr;
};

class UxTreeCtrl : public wxTreeCtrl {
public:
    enum { ID_TREE = 1 };
    // Indexes into the normal image list.
    enum { ImageSource = 0, ImageSourceExpanded = 2, ImageFolder = 8, ImageFolderSelected = 9 };

    UxTreeCtrl() = default;
    explicit UxTreeCtrl(wxWindow* parent);

    // The folder behind an item; null for an invalid item.
    ShownFolder* FolderOf(const wxTreeItemId& item) const;

private:
    void CreateImages();

    wxDECLARE_DYNAMIC_CLASS(UxTreeCtrl);
    wxDECLARE_EVENT_TABLE();
};

// Three check-box pictures of `size` drawn by the native renderer: unticked,
// ticked and mixed, on the colour of the control they are shown in (a mask would
// fray the box's smoothed edges).
wxImageList* MakeCheckImages(wxWindow* window, const wxSize& size, const wxColour& background);
