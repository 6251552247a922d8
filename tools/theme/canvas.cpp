/*
 * Wraps a wxImage that has an alpha channel together with a wxGraphicsContext that draws into it,
 * so picture code can build paths, fill and stroke them, and then take the finished image. Every
 * helper goes through gc_, so all drawing must happen before Finish, which drops the context and
 * returns the image.
 */
#include "canvas.h"

#include <cstring>

#include <wx/brush.h>

namespace theme {

Canvas::Canvas(int width, int height) : image_(width, height)
{
    image_.InitAlpha();
    // Sets every alpha byte to zero so any pixel left unpainted stays fully transparent; the size
    // is computed in size_t so width times height is not limited to int.
    std::memset(image_.GetAlpha(), 0, static_cast<size_t>(width) * height);
    // Created only after the alpha is set up, so the context draws onto the transparent image.
    gc_.reset(wxGraphicsContext::Create(image_));
    gc_->SetAntialiasMode(wxANTIALIAS_DEFAULT);
    gc_->SetInterpolationQuality(wxINTERPOLATION_BEST);
}

Canvas::~Canvas() = default;

wxImage Canvas::Finish()
{
    gc_.reset(); // the context writes its pixels back into the image when it goes
    return image_;
}

void Canvas::Fill(const wxGraphicsPath& path, const wxColour& colour)
{
    gc_->SetBrush(gc_->CreateBrush(wxBrush(colour)));
    // The even-odd rule makes an inner subpath cut a hole, as the gear's centre circle does.
    gc_->FillPath(path, wxODDEVEN_RULE);
}

void Canvas::FillGradient(
    const wxGraphicsPath& path, double x1, double y1, double x2, double y2, const wxColour& from, const wxColour& to)
{
    gc_->SetBrush(gc_->CreateLinearGradientBrush(x1, y1, x2, y2, from, to));
    gc_->FillPath(path, wxODDEVEN_RULE);
}

void Canvas::Stroke(const wxGraphicsPath& path, const wxColour& colour, double width)
{
    // Round caps and joins give line ends and corners round ends instead of square ones.
    gc_->SetPen(gc_->CreatePen(wxGraphicsPenInfo(colour, width).Cap(wxCAP_ROUND).Join(wxJOIN_ROUND)));
    gc_->StrokePath(path);
}

wxGraphicsPath Canvas::RoundRect(double x, double y, double width, double height, double radius)
{
    wxGraphicsPath path = gc_->CreatePath();
    path.AddRoundedRectangle(x, y, width, height, radius);
    return path;
}

wxGraphicsPath Canvas::Circle(double x, double y, double radius)
{
    wxGraphicsPath path = gc_->CreatePath();
    path.AddCircle(x, y, radius);
    return path;
}

wxGraphicsPath Canvas::Polyline(std::initializer_list<wxPoint2DDouble> points, bool closed)
{
    wxGraphicsPath path = gc_->CreatePath();
    bool first = true;
    for (const wxPoint2DDouble& point : points) {
        // The first point starts the subpath and each later one adds a line; an empty list gives
        // an empty path.
        if (first)
            path.MoveToPoint(point);
        else
            path.AddLineToPoint(point);
        first = false;
    }
    if (closed)
        path.CloseSubpath();
    return path;
}

wxColour WithAlpha(const wxColour& colour, int alpha)
{
    return wxColour(colour.Red(), colour.Green(), colour.Blue(), static_cast<unsigned char>(alpha));
}

} // namespace theme
