// ThumbnailGrid: the results browser's other view of a page: the page's
// files as small pictures in rows, each with its tick box, its name and the
// damaged mark. The pictures are decoded on the preview worker from memory
// (nothing is written) and shrunk there; the grid keeps those of the pages
// seen lately, so paging back shows them at once.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

struct ShownFile;
struct found_file;
class wxImageList;

class ThumbnailGrid : public wxScrolled<wxWindow> {
public:
    // The pictures fit this square; a cell adds room for the name.
    static constexpr int kThumbnail = 120;
    static constexpr int kCellWidth = kThumbnail + 16;
    static constexpr int kCellHeight = kThumbnail + 36;
    // Pictures kept: five pages of a hundred.
    static constexpr size_t kCacheEntries = 500;
    // The tick box's square at a cell's top left corner.
    static constexpr int kTickBox = 18;

    // `marks`: the browser's pictures (tick boxes and the damaged mark), not owned.
    ThumbnailGrid(wxWindow* parent, wxImageList* marks);
    ~ThumbnailGrid() override;

    // What the grid asks of the browser for a cell: whether the file is
    // damaged, and what to do on a tick, a click and a double click.
    std::function<bool(const ShownFile*)> is_damaged;
    std::function<void(size_t index)> on_tick;
    std::function<void(size_t index)> on_select;
    std::function<void(size_t index)> on_open;

    // The files of the page on show, in order; asks for the pictures not kept yet.
    void SetFiles(const std::vector<ShownFile*>& files);
    const std::vector<ShownFile*>& GetFiles() const { return files_; }
    // Whether only pictures are asked for: the other types have none to show.
    static bool IsPicture(const ShownFile* file);
    // A kept picture, or a null one.
    wxBitmap ThumbnailOf(const ShownFile* file) const;
    // How many thumbnails are asked for and not back yet.
    size_t Pending() const { return pending_.size(); }
    // The cell of `index` in the grid's scrolled area, and the index at a point of it (-1: none).
    wxRect CellRect(size_t index) const;
    long IndexAt(const wxPoint& point) const;
    long GetSelection() const { return selected_; }
    // Number of cells in one row at the present width.
    int Columns() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDoubleClick(wxMouseEvent& event);
    void OnThumbnail(wxCommandEvent& event);
    void Keep(const found_file* record, const wxBitmap& picture);
    void UpdateVirtualSize();

    wxImageList* marks_;
    std::vector<ShownFile*> files_;
    // Least recently shown first.
    std::list<std::pair<const found_file*, wxBitmap>> kept_;
    std::unordered_map<const found_file*, decltype(kept_)::iterator> kept_by_record_;
    std::unordered_set<const found_file*> pending_;
    long selected_ = -1;

};
