// The piece of a parent's background picture that lies under a control, so
// the control can draw it first and look painted straight onto the page.
#pragma once

#include <wx/bitmap.h>
#include <wx/gdicmn.h>

class BackgroundBand {
public:
    // The band of `source` under `rect` (the control's rectangle in its
    // parent), clipped to the source. It is cut again only when `rect`
    // differs from the one it was last cut for. Invalid when nothing of the
    // rectangle lies on the source.
    const wxBitmap& Cut(const wxBitmap& source, const wxRect& rect);
    // The same for a pattern repeated over the whole parent from its (0, 0)
    // down and to the right: the band starts at the pattern's left edge and
    // at the control's height in the parent, and repeats both ways.
    const wxBitmap& CutTiled(const wxBitmap& pattern, const wxRect& rect);

    // True when the next Cut for `rect` reuses the band.
    bool IsCutFor(const wxRect& rect) const { return rect == rect_; }
    // Forgets the band so the next Cut is made afresh (the source changed).
    void Reset();
    // How many bands were cut so far.
    int CutCount() const { return cuts_; }

private:
    wxRect rect_; // all zero before the first cut
    wxBitmap band_;
    int cuts_ = 0;
};
