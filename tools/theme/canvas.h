// A transparent picture with an antialiased drawing context, and the few
// drawing helpers the theme pictures share.
#pragma once

#include <initializer_list>
#include <memory>

#include <wx/graphics.h>
#include <wx/image.h>

namespace theme {

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();

    wxGraphicsContext& gc() { return *gc_; }
    wxGraphicsPath Path() { return gc_->CreatePath(); }

    // Ends drawing and hands over the picture; the canvas is unusable after.
    wxImage Finish();

    void Fill(const wxGraphicsPath& path, const wxColour& colour);
    void FillGradient(const wxGraphicsPath& path, double x1, double y1, double x2, double y2, const wxColour& from,
        const wxColour& to);
    void Stroke(const wxGraphicsPath& path, const wxColour& colour, double width);

    wxGraphicsPath RoundRect(double x, double y, double width, double height, double radius);
    wxGraphicsPath Circle(double x, double y, double radius);
    // Straight lines through the points; `closed` joins the last to the first.
    wxGraphicsPath Polyline(std::initializer_list<wxPoint2DDouble> points, bool closed = false);

private:
    wxImage image_;
    std::unique_ptr<wxGraphicsContext> gc_;
};

// The colour with another alpha (0 to 255).
wxColour WithAlpha(const wxColour& colour, int alpha);

} // namespace theme
