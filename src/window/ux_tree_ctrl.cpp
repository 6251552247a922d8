/*
 * Provides the results tree's pictures and the link from each item to its folder. The constructor
 * gives the tree a state image list of three native check boxes and a normal list of eleven
 * 20-pixel theme pictures, and FolderOf reads the folder back from an item's UxTreeItemData.
 */
#include "window/ux_tree_ctrl.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/utils.h>

#include "common/image_util.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxTreeCtrl, wxTreeCtrl);

wxBEGIN_EVENT_TABLE(UxTreeCtrl, wxTreeCtrl)
wxEND_EVENT_TABLE()

namespace {

constexpr int kIconSize = 20;

// Loads a theme picture and rescales it to 20 by 20 only when its size differs.
wxBitmap ScaledIcon(const wxString& entry)
{
    wxBitmap picture = ThemeBitmap(entry);
    if (!picture.IsOk())
        return wxBitmap(kIconSize, kIconSize);  // a missing picture keeps the list's numbering
    wxImage image = picture.ConvertToImage();
    if (image.GetWidth() != kIconSize || image.GetHeight() != kIconSize)
        image.Rescale(kIconSize, kIconSize, wxIMAGE_QUALITY_HIGH);
    return wxBitmap(image);
}

}  // namespace

wxImageList* MakeCheckImages(wxWindow* window, const wxSize& size, const wxColour& background)
{
    wxRendererNative& renderer = wxRendererNative::Get();
    wxSize box = renderer.GetCheckBoxSize(window);
    // There is no mask: each picture is a 24-bit bitmap filled with the control's colour.
    auto* images = new wxImageList(size.x, size.y, false);
    for (int flags : {0, int(wxCONTROL_CHECKED), int(wxCONTROL_UNDETERMINED)}) {
        wxBitmap bitmap(size.x, size.y, 24);
        {
            // The DC lives in its own block so it lets go of the bitmap before the bitmap is added
            // to the list.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(background));
            dc.Clear();
            // The box is drawn at its native size in the top-left corner; any larger `size` leaves
            // the rest in the background colour.
            renderer.DrawCheckBox(window, dc, wxRect(wxPoint(0, 0), box), flags);
        }
        images->Add(bitmap);
    }
    return images;
}

UxTreeCtrl::UxTreeCtrl(wxWindow* parent)
    : wxTreeCtrl(parent, ID_TREE, wxDefaultPosition, wxDefaultSize, wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT)
{
    CreateImages();
}

void UxTreeCtrl::CreateImages()
{
    AssignStateImageList(MakeCheckImages(this, wxRendererNative::Get().GetCheckBoxSize(this), GetBackgroundColour()));

    // Shows a busy cursor while the pictures are loaded and scaled.
    wxBusyCursor busy;
    auto* images = new wxImageList(kIconSize, kIconSize, true);
    wxBitmap usb = ScaledIcon("image/base/usb.png");
    wxBitmap search = ScaledIcon("image/base/search.png");
    // File and folder pictures are not rescaled; a missing one becomes a blank 20-pixel bitmap, so
    // the later indexes do not shift.
    wxBitmap file = ThemeBitmap("image/base/file-20.png");
    wxBitmap folder = ThemeBitmap("image/base/folder-20.png");
    if (!file.IsOk())
        file = wxBitmap(kIconSize, kIconSize);
    if (!folder.IsOk())
        folder = wxBitmap(kIconSize, kIconSize);
    // 3 + 3 + 2 + 3 = 11 entries, matching the enum's ImageSource 0, ImageSourceExpanded 2,
    // ImageFolder 8 and ImageFolderSelected 9.
    for (int i = 0; i < 3; ++i)
        images->Add(usb);  // 0 to 2: the source
    for (int i = 0; i < 3; ++i)
        images->Add(search);  // 3 to 5
    for (int i = 0; i < 2; ++i)
        images->Add(file);  // 6 and 7
    for (int i = 0; i < 3; ++i)
        images->Add(folder);  // 8 to 10: type folders
    AssignImageList(images);
}

ShownFolder* UxTreeCtrl::FolderOf(const wxTreeItemId& item) const
{
    if (!item.IsOk())
        return nullptr;
    // The cast takes every item's data to be a UxTreeItemData; an item without data gives null.
    auto* data = static_cast<UxTreeItemData*>(GetItemData(item));
    return data ? data->folder : nullptr;
}
