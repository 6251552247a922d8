/*
 * Lays a page's files out as fixed-size cells in rows as wide as the window allows, paints only
 * the cells in view, and turns clicks into the browser's tick, select and open callbacks. SetFiles
 * cancels the previous page's requests, then asks the controller for a thumbnail of each picture
 * not kept yet. Each answer arrives as an EVT_PREVIEW_READY event carrying a PreviewImage that the
 * grid then owns. Pictures, failed ones included, are kept in a list ordered by last use, with a
 * map from each find to its entry, capped at kCacheEntries.
 */
#include "window/thumbnail_grid.h"

#include <algorithm>
#include <memory>

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/imaglist.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "domain/domain_events.h"
#include "domain/recovery_controller.h"
#include "inspect/picture_decode.h"

namespace {

const wxColour kSelectedColour(214, 234, 226);
const wxColour kFrameColour(216, 224, 221);
const wxColour kPlaceholderColour(236, 241, 239);
const wxColour kTextColour(46, 58, 54);
constexpr int kGap = 8;
// The browser's pictures: unticked, ticked, mixed, then the damaged mark.
constexpr int kUntickedImage = 0, kTickedImage = 1, kDamagedImage = 3;

}  // namespace

ThumbnailGrid::ThumbnailGrid(wxWindow* parent, wxImageList* marks)
    : wxScrolled<wxWindow>(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_NONE),
      marks_(marks)
{
    // wxAutoBufferedPaintDC in OnPaint needs this style, and it paints the whole background
    // itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    // Scrolls vertically only, 20 pixels a step.
    SetScrollRate(0, 20);
    Bind(wxEVT_PAINT, &ThumbnailGrid::OnPaint, this);
    Bind(wxEVT_SIZE, &ThumbnailGrid::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &ThumbnailGrid::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &ThumbnailGrid::OnLeftDoubleClick, this);
    Bind(wxEventTypeTag<wxCommandEvent>(EVT_PREVIEW_READY), &ThumbnailGrid::OnThumbnail, this);
}

ThumbnailGrid::~ThumbnailGrid()
{
    // Requests still out for this grid are cancelled before it goes.
    RecoveryController::Instance()->CancelThumbnails(this);
}

bool ThumbnailGrid::IsPicture(const ShownFile* file)
{
    if (!file || !file->record)
        return false;
    // Decided by the name's extension alone.
    return picture_family_of(extension_of(file->record->name)) != picture_family::none;
}

void ThumbnailGrid::SetFiles(const std::vector<ShownFile*>& files)
{
    RecoveryController* controller = RecoveryController::Instance();
    // The pictures of the page left are not waited for.
    controller->CancelThumbnails(this);
    // Answers that still arrive after the cancel are dropped by OnThumbnail, because their finds
    // are no longer pending.
    pending_.clear();
    files_ = files;
    selected_ = -1;
    for (ShownFile* file : files_) {
        auto kept = kept_by_record_.find(file->record);
        if (kept != kept_by_record_.end()) {
            // Moved to the back, the most recently used end, so it outlives pictures that are not
            // on this page.
            kept_.splice(kept_.end(), kept_, kept->second);  // seen again: kept longer
            continue;
        }
        // A find listed twice is requested only once.
        if (IsPicture(file) && pending_.insert(file->record).second)
            controller->RequestThumbnail(file, this, kThumbnail);
    }
    // Back to the top, then the scroll height is set for the new number of files.
    Scroll(0, 0);
    UpdateVirtualSize();
    Refresh();
}

wxBitmap ThumbnailGrid::ThumbnailOf(const ShownFile* file) const
{
    // A null file, or one not kept, gives an empty bitmap.
    auto kept = file ? kept_by_record_.find(file->record) : kept_by_record_.end();
    return kept == kept_by_record_.end() ? wxBitmap() : kept->second->second;
}

void ThumbnailGrid::Keep(const found_file* record, const wxBitmap& picture)
{
    auto kept = kept_by_record_.find(record);
    if (kept != kept_by_record_.end()) {
        // An existing entry for the same find is dropped first, so it is never held twice.
        kept_.erase(kept->second);
        kept_by_record_.erase(kept);
    }
    // Failed pictures are kept as empty bitmaps too. SetFiles then does not ask for them again,
    // and their cells show No preview.
    kept_.emplace_back(record, picture);
    kept_by_record_[record] = std::prev(kept_.end());
    // The oldest entries go first, until at most kCacheEntries (500) remain.
    while (kept_.size() > kCacheEntries) {
        kept_by_record_.erase(kept_.front().first);
        kept_.pop_front();
    }
}

void ThumbnailGrid::OnThumbnail(wxCommandEvent& event)
{
    auto* image = static_cast<PreviewImage*>(event.GetClientData());
    if (!image)
        return;
    // Owned from here on, so the image is freed on every return path.
    std::unique_ptr<PreviewImage> owned(image);
    // One of a page left behind: its find may be freed already, so it is not kept.
    if (event.GetInt() != 1 || !pending_.erase(image->record))
        return;
    wxImage picture = image->TakeImage();
    // An image that did not decode is kept as an empty bitmap.
    Keep(image->record, picture.IsOk() ? wxBitmap(picture) : wxBitmap());
    // CellRect is in scrolled-area coordinates, so each rectangle is moved to window coordinates
    // before the refresh. Every cell showing this find is redrawn, without erasing.
    for (size_t index = 0; index < files_.size(); ++index)
        if (files_[index]->record == image->record)
            RefreshRect(wxRect(CalcScrolledPosition(CellRect(index).GetPosition()), CellRect(index).GetSize()), false);
}

int ThumbnailGrid::Columns() const
{
    // Worked example: a client width of 600 gives (600 - 8) / 144 = 4 columns. A width too narrow
    // for one cell still gives 1.
    return std::max(1, (GetClientSize().x - kGap) / (kCellWidth + kGap));
}

wxRect ThumbnailGrid::CellRect(size_t index) const
{
    int columns = Columns();
    // With 4 columns, index 5 is row 1, column 1, which sits at x = 8 + 144 = 152 and y = 8 + 164
    // = 172.
    int column = int(index % size_t(columns)), row = int(index / size_t(columns));
    return wxRect(kGap + column * (kCellWidth + kGap), kGap + row * (kCellHeight + kGap), kCellWidth, kCellHeight);
}

long ThumbnailGrid::IndexAt(const wxPoint& point) const
{
    // A linear scan. A point in a gap, or past the last cell, gives -1.
    for (size_t index = 0; index < files_.size(); ++index)
        if (CellRect(index).Contains(point))
            return long(index);
    return -1;
}

void ThumbnailGrid::UpdateVirtualSize()
{
    int columns = Columns();
    // Rounded up: 10 files in 4 columns make 3 rows, for a height of 8 + 3 × 164 = 500.
    int rows = int((files_.size() + size_t(columns) - 1) / size_t(columns));
    SetVirtualSize(GetClientSize().x, kGap + rows * (kCellHeight + kGap));
}

void ThumbnailGrid::OnSize(wxSizeEvent& event)
{
    // A new width can change the number of columns, so the height is worked out again.
    UpdateVirtualSize();
    Refresh(false);
    event.Skip();
}

void ThumbnailGrid::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    // Shifts the origin so cells are drawn at their scrolled-area positions.
    DoPrepareDC(dc);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // This is the part of the scrolled area in view, in the same coordinates as CellRect; cells
    // outside it are skipped.
    wxRect visible(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize());
    for (size_t index = 0; index < files_.size(); ++index) {
        wxRect cell = CellRect(index);
        if (!cell.Intersects(visible))
            continue;
        const ShownFile* file = files_[index];
        dc.SetPen(wxPen(kFrameColour));
        dc.SetBrush(wxBrush(long(index) == selected_ ? kSelectedColour : *wxWHITE));
        dc.DrawRectangle(cell);

        // The picture square is centred across the cell, 6 pixels below its top.
        wxRect picture(cell.x + (kCellWidth - kThumbnail) / 2, cell.y + 6, kThumbnail, kThumbnail);
        auto kept = kept_by_record_.find(file->record);
        if (kept != kept_by_record_.end() && kept->second->second.IsOk()) {
            const wxBitmap& bitmap = kept->second->second;
            // A smaller bitmap is centred in the square; for example, a 120 by 80 bitmap is drawn
            // 20 pixels down.
            dc.DrawBitmap(bitmap, picture.x + (kThumbnail - bitmap.GetWidth()) / 2,
                          picture.y + (kThumbnail - bitmap.GetHeight()) / 2);
        } else {
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(kPlaceholderColour));
            dc.DrawRectangle(picture);
            // Still coming, or there is no picture to show.
            wxString note = pending_.count(file->record) ? wxString("...") : _("No preview");
            dc.SetTextForeground(wxColour(104, 116, 112));
            wxSize extent = dc.GetTextExtent(note);
            dc.DrawText(note, picture.x + (kThumbnail - extent.x) / 2, picture.y + (kThumbnail - extent.y) / 2);
        }
        if (marks_) {
            marks_->Draw(file->ticked ? kTickedImage : kUntickedImage, dc, cell.x + 2, cell.y + 2,
                         wxIMAGELIST_DRAW_TRANSPARENT);
            // When is_damaged is unset, no damaged mark is drawn.
            if (is_damaged && is_damaged(file))
                marks_->Draw(kDamagedImage, dc, cell.GetRight() - 18, cell.y + 2, wxIMAGELIST_DRAW_TRANSPARENT);
        }
        wxString name = wxString::FromUTF8(file->record->name);
        dc.SetTextForeground(kTextColour);
        // The name is cut in the middle to fit 130 pixels, which keeps its start and its end.
        wxString shown = wxControl::Ellipsize(name, dc, wxELLIPSIZE_MIDDLE, kCellWidth - 6);
        wxSize extent = dc.GetTextExtent(shown);
        dc.DrawText(shown, cell.x + (kCellWidth - extent.x) / 2, cell.GetBottom() - extent.y - 6);
    }
}

void ThumbnailGrid::OnLeftDown(wxMouseEvent& event)
{
    SetFocus();
    // Converts window coordinates to scrolled-area coordinates, which CellRect and IndexAt use.
    wxPoint point = CalcUnscrolledPosition(event.GetPosition());
    long index = IndexAt(point);
    if (index < 0)
        return;
    wxRect cell = CellRect(size_t(index));
    // The area within 20 pixels of the cell's top left is the tick box. A tick there leaves the
    // selection unchanged.
    if (point.x < cell.x + kTickBox + 2 && point.y < cell.y + kTickBox + 2) {
        if (on_tick)
            on_tick(size_t(index));
        Refresh(false);
        return;
    }
    selected_ = index;
    Refresh(false);
    if (on_select)
        on_select(size_t(index));
}

void ThumbnailGrid::OnLeftDoubleClick(wxMouseEvent& event)
{
    // The toolkit gives the second click of a double click as this event
    // alone: on a tick box it is a second tick, elsewhere it opens the picture.
    wxPoint point = CalcUnscrolledPosition(event.GetPosition());
    long index = IndexAt(point);
    if (index < 0)
        return;
    wxRect cell = CellRect(size_t(index));
    if (point.x < cell.x + kTickBox + 2 && point.y < cell.y + kTickBox + 2) {
        // Handled as a first click would be, so the box ticks once more.
        OnLeftDown(event);
        return;
    }
    if (on_open)
        on_open(size_t(index));
}
