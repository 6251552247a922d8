/*
 * Draws every built-in theme picture in code and returns them as images named by their path in the
 * theme. Each Draw function makes its own Canvas sized from the layout constants, fills and
 * strokes paths on it in painter's order, and ends with Finish; no state is kept between calls.
 * DrawPictures calls them in a fixed order, making a normal, current and pressed face for each
 * button picture and a plain and a chosen card for each category. Only DrawApplication and
 * DrawPictures sit outside the unnamed namespace.
 */
#include "pictures.h"

#include <cmath>

#include "canvas.h"
#include "theme_layout.h"

namespace theme {
namespace {

// DrawPictures names Current "current" for most buttons and "hover" for the window buttons.
enum class Face { Normal, Current, Pressed };

const wxColour kWhite(255, 255, 255);

wxColour Mix(const wxColour& a, const wxColour& b, double t)
{
    // Interpolates each channel linearly and rounds, so t=0 gives a and t=1 gives b; for example,
    // channels 0 and 200 at t=0.25 give 50. Alpha is not carried over, so the result is opaque.
    auto channel = [t](int x, int y) { return static_cast<unsigned char>(std::lround(x + (y - x) * t)); };
    return wxColour(channel(a.Red(), b.Red()), channel(a.Green(), b.Green()), channel(a.Blue(), b.Blue()));
}

// ---------------------------------------------------------------- background

void DrawHeader(Canvas& c, double width, double height)
{
    // The clip keeps the gradient and the partly off-band rings inside the band, and PopState
    // lifts it again for later drawing.
    c.gc().PushState();
    c.gc().Clip(0, 0, width, height);
    // The rectangle reaches one pixel past the left, top and right edges, so its antialiased
    // border falls outside the clip.
    c.FillGradient(c.RoundRect(-1, -1, width + 2, height + 1, 0), 0, 0, 0, height, kHeaderTop, kHeaderBottom);
    // Two faint rings of light on the right keep the band from looking flat.
    c.Fill(c.Circle(width - 110, -30, 170), WithAlpha(kWhite, 10));
    c.Fill(c.Circle(width - 10, height + 20, 110), WithAlpha(kWhite, 9));
    c.gc().PopState();
}

wxImage DrawMainBackground()
{
    Canvas c(kFrameWidth, kFrameHeight);
    // The page below the header is filled first and the header is drawn next; the shadow comes
    // last so it lies over the top of the page.
    c.FillGradient(c.RoundRect(0, kHeaderHeight, kFrameWidth, kPageHeight, 0), 0, kHeaderHeight, 0, kFrameHeight,
        kPageTop, kPageBottom);
    DrawHeader(c, kFrameWidth, kHeaderHeight);
    // A short shadow under the header.
    c.FillGradient(c.RoundRect(0, kHeaderHeight, kFrameWidth, 6, 0), 0, kHeaderHeight, 0, kHeaderHeight + 6,
        WithAlpha(*wxBLACK, 22), WithAlpha(*wxBLACK, 0));
    return c.Finish();
}

wxImage DrawDialogBackground()
{
    const double w = kDialogWidth, h = kDialogHeight;
    Canvas c(kDialogWidth, kDialogHeight);
    c.Fill(c.RoundRect(0, 0, w, h, 0), kWhite);
    // A footer band in the page colour runs from kDialogFooterTop to the bottom, with a one-pixel
    // border line along its top.
    c.Fill(c.RoundRect(0, kDialogFooterTop, w, h - kDialogFooterTop, 0), kPageTop);
    c.Fill(c.RoundRect(0, kDialogFooterTop, w, 1, 0), kCardBorder);
    DrawHeader(c, w, kDialogHeaderHeight);
    // Hairline frame so the white face stands off a light window behind it.
    c.Stroke(c.RoundRect(0.5, 0.5, w - 1, h - 1, 8), WithAlpha(*wxBLACK, 40), 1);
    return c.Finish();
}

// ---------------------------------------------------------- caption buttons

enum class Glyph { Close, Minimize, Setting };

void DrawGear(Canvas& c, double cx, double cy, const wxColour& colour)
{
    const int teeth = 8;
    const double outer = 7.8, inner = 5.9, pi = M_PI;
    wxGraphicsPath gear = c.Path();
    for (int i = 0; i < teeth; ++i) {
        // Tooth i is centred at i times 45 degrees. Its four points go root, tip, tip, root, and
        // the root half-width (pi/9.5) is wider than the tip half-width (pi/16), so each tooth
        // tapers.
        double a = i * 2 * pi / teeth;
        const double half_root = pi / 9.5, half_tip = pi / 16;
        double angles[4] = {a - half_root, a - half_tip, a + half_tip, a + half_root};
        double radii[4] = {inner, outer, outer, inner};
        for (int k = 0; k < 4; ++k) {
            double x = cx + radii[k] * std::cos(angles[k]), y = cy + radii[k] * std::sin(angles[k]);
            // Only the very first point starts the subpath; the rest link tooth to tooth into one
            // closed outline.
            if (i == 0 && k == 0)
                gear.MoveToPoint(x, y);
            else
                gear.AddLineToPoint(x, y);
        }
    }
    gear.CloseSubpath();
    gear.AddCircle(cx, cy, 2.7); // the hole, cut by the even-odd fill
    c.Fill(gear, colour);
}

wxImage DrawCaptionButton(Glyph glyph, Face face)
{
    Canvas c(kCaptionButtonWidth, kCaptionButtonHeight);
    const double cx = kCaptionButtonWidth / 2.0, cy = 14;
    // Glyphs at rest are slightly translucent; the current and pressed faces draw them solid
    // white.
    wxColour ink = face == Face::Normal ? WithAlpha(kWhite, 220) : kWhite;
    if (face != Face::Normal) {
        wxColour chip;
        // Only the close button gets the danger colours; the others get a light or dark
        // translucent chip.
        if (glyph == Glyph::Close)
            chip = face == Face::Current ? kDanger : kDangerDark;
        else
            chip = face == Face::Current ? WithAlpha(kWhite, 44) : WithAlpha(*wxBLACK, 46);
        // The chip is inset 4 pixels at each side and 2 at the top and bottom, with corners of
        // radius 6.
        c.Fill(c.RoundRect(4, 2, kCaptionButtonWidth - 8, kCaptionButtonHeight - 4, 6), chip);
    }
    wxGraphicsPath path = c.Path();
    switch (glyph) {
    case Glyph::Close:
        // Two separate subpaths make the cross, and one stroke draws both.
        path.MoveToPoint(cx - 5, cy - 5);
        path.AddLineToPoint(cx + 5, cy + 5);
        path.MoveToPoint(cx + 5, cy - 5);
        path.AddLineToPoint(cx - 5, cy + 5);
        c.Stroke(path, ink, 1.7);
        break;
    case Glyph::Minimize:
        path.MoveToPoint(cx - 5.5, cy + 0.5);
        path.AddLineToPoint(cx + 5.5, cy + 0.5);
        c.Stroke(path, ink, 1.7);
        break;
    case Glyph::Setting:
        DrawGear(c, cx, cy, ink);
        break;
    }
    return c.Finish();
}

// ------------------------------------------------------------ toolbar icons

enum class ToolGlyph { Home, Help };

wxImage DrawToolIcon(ToolGlyph glyph, Face face)
{
    Canvas c(kToolIconWidth, kToolIconHeight);
    const double cx = kToolIconWidth / 2.0, cy = kToolIconHeight / 2.0;
    // The normal face has no backdrop, the current face a light one and the pressed face a dark
    // one.
    if (face == Face::Current)
        c.Fill(c.RoundRect(cx - 20, 1, 40, kToolIconHeight - 2, 9), WithAlpha(kWhite, 40));
    else if (face == Face::Pressed)
        c.Fill(c.RoundRect(cx - 20, 1, 40, kToolIconHeight - 2, 9), WithAlpha(*wxBLACK, 40));
    wxColour ink = face == Face::Normal ? WithAlpha(kWhite, 230) : kWhite;

    if (glyph == ToolGlyph::Home) {
        c.Stroke(c.Polyline({{cx - 12, cy + 1}, {cx, cy - 10}, {cx + 12, cy + 1}}), ink, 2.3); // roof
        c.Stroke(c.Polyline({{cx - 8.5, cy - 2}, {cx - 8.5, cy + 10}, {cx + 8.5, cy + 10}, {cx + 8.5, cy - 2}}), ink,
            2.3); // walls
        c.Stroke(c.Polyline({{cx - 2.8, cy + 10}, {cx - 2.8, cy + 4}, {cx + 2.8, cy + 4}, {cx + 2.8, cy + 10}}), ink,
            2.3); // door
    } else {
        c.Stroke(c.Circle(cx, cy, 11.5), ink, 2.1);
        wxGraphicsPath mark = c.Path();
        // The hook of the question mark: an arc from the left of a small circle, over the top and
        // round past the right, then a straight drop to just above the dot.
        mark.AddArc(cx, cy - 3, 4.2, M_PI, 2 * M_PI + M_PI / 3.2, true);
        mark.AddLineToPoint(cx, cy + 2.6);
        c.Stroke(mark, ink, 2.2);
        c.Fill(c.Circle(cx, cy + 6.6, 1.5), ink);
    }
    return c.Finish();
}

// --------------------------------------------------------------- big button

wxImage DrawBigButton(Face face)
{
    Canvas c(kBigWidth, kBigHeight);
    // The body is two pixels shorter than the picture so the shadow copy drawn lower still fits.
    const double body_h = kBigHeight - 2;
    wxColour top, bottom;
    // The shadow's downward offset; the pressed face lowers it to 0.6 so the button looks pushed
    // in.
    double shadow = 1.6;
    switch (face) {
    case Face::Normal:
        top = Mix(kAccentLight, kAccent, 0.25);
        bottom = kAccent;
        break;
    case Face::Current:
        top = Mix(kAccentLight, kWhite, 0.12);
        bottom = kAccentLight;
        break;
    case Face::Pressed:
        top = kAccentDark;
        bottom = Mix(kAccentDark, kAccent, 0.45);
        shadow = 0.6;
        break;
    }
    // The shadow is drawn first and the body over it, so only its lower edge shows.
    c.Fill(c.RoundRect(0, shadow, kBigWidth, body_h, 10), WithAlpha(*wxBLACK, 40));
    c.FillGradient(c.RoundRect(0, 0, kBigWidth, body_h, 10), 0, 0, 0, body_h, top, bottom);
    if (face != Face::Pressed) // a thin light edge along the top
        c.FillGradient(
            c.RoundRect(0, 0, kBigWidth, body_h, 10), 0, 0, 0, 3, WithAlpha(kWhite, 46), WithAlpha(kWhite, 0));
    return c.Finish();
}

// ---------------------------------------------------------- category cards

enum class Category { All, Photo, Media, Document };

wxColour CategoryColour(Category category)
{
    // Every category without its own case, All included, takes kAccent.
    switch (category) {
    case Category::Photo:
        return kPhotoColour;
    case Category::Media:
        return kMediaColour;
    case Category::Document:
        return kDocumentColour;
    case Category::All:
        break;
    }
    return kAccent;
}

void DrawCategoryGlyph(Canvas& c, Category category, double cx, double cy)
{
    const wxColour colour = CategoryColour(category);
    switch (category) {
    case Category::All: {
        // One tile in each category's colour: "everything".
        const wxColour tiles[4] = {kAccent, kPhotoColour, kMediaColour, kDocumentColour};
        const double size = 25, gap = 7;
        for (int i = 0; i < 4; ++i) {
            // The four tiles form a 2x2 grid: i%2 picks the column and i/2 the row. With size 25
            // and gap 7, the left tiles start at cx-28.5 and the right ones at cx+3.5, leaving a
            // 7-pixel gap centred on cx.
            double x = cx - size - gap / 2 + (i % 2) * (size + gap);
            double y = cy - size - gap / 2 + (i / 2) * (size + gap);
            c.Fill(c.RoundRect(x, y, size, size, 7), tiles[i]);
        }
        break;
    }
    case Category::Photo: {
        const double w = 62, h = 48, x = cx - w / 2, y = cy - h / 2;
        c.Fill(c.RoundRect(x, y, w, h, 9), colour);
        c.gc().PushState();
        // The clip keeps the sun and hills 5 pixels inside the coloured frame.
        c.gc().Clip(x + 5, y + 5, w - 10, h - 10);
        c.Fill(c.Circle(x + w - 17, y + 15, 5.5), WithAlpha(kWhite, 235));
        c.Fill(c.Polyline(
                   {{x + 4, y + h - 5}, {x + 22, y + 19}, {x + 35, y + 34}, {x + 43, y + 26}, {x + w - 4, y + h - 5}},
                   true),
            WithAlpha(kWhite, 235));
        c.gc().PopState();
        break;
    }
    case Category::Media: {
        c.Fill(c.Circle(cx, cy, 30), colour);
        wxGraphicsPath play = c.Polyline({{cx - 8, cy - 13}, {cx + 14, cy}, {cx - 8, cy + 13}}, true);
        c.Fill(play, kWhite);
        c.Stroke(play, kWhite, 3); // rounds the triangle's corners
        break;
    }
    case Category::Document: {
        const double w = 46, h = 58, x = cx - w / 2, y = cy - h / 2, fold = 15;
        wxGraphicsPath page = c.Path();
        // The page outline has corners rounded by quadratic curves of 6, except the top right,
        // which is cut diagonally by `fold`.
        page.MoveToPoint(x + 6, y);
        page.AddLineToPoint(x + w - fold, y);
        page.AddLineToPoint(x + w, y + fold);
        page.AddLineToPoint(x + w, y + h - 6);
        page.AddQuadCurveToPoint(x + w, y + h, x + w - 6, y + h);
        page.AddLineToPoint(x + 6, y + h);
        page.AddQuadCurveToPoint(x, y + h, x, y + h - 6);
        page.AddLineToPoint(x, y + 6);
        page.AddQuadCurveToPoint(x, y, x + 6, y);
        page.CloseSubpath();
        c.Fill(page, colour);
        wxGraphicsPath corner = c.Path();
        // The folded corner is a lighter triangle laid over the cut, with a slightly rounded inner
        // corner.
        corner.MoveToPoint(x + w - fold, y);
        corner.AddLineToPoint(x + w - fold, y + fold - 3);
        corner.AddQuadCurveToPoint(x + w - fold, y + fold, x + w - fold + 3, y + fold);
        corner.AddLineToPoint(x + w, y + fold);
        corner.CloseSubpath();
        c.Fill(corner, WithAlpha(kWhite, 120));
        wxGraphicsPath lines = c.Path();
        for (int i = 0; i < 3; ++i) {
            double ly = y + 27 + i * 10;
            lines.MoveToPoint(x + 10, ly);
            // The third line is shorter, like the end of a paragraph.
            lines.AddLineToPoint(x + w - (i == 2 ? 20 : 10), ly);
        }
        c.Stroke(lines, kWhite, 3.4);
        break;
    }
    }
}

wxImage DrawCategoryCard(Category category, bool checked)
{
    Canvas c(kCardWidth, kCardHeight);
    // The card is inset 2 pixels at each side, 1 at the top and 4 at the bottom, leaving room for
    // the shadow.
    const double x = 2, y = 1, w = kCardWidth - 4, h = kCardHeight - 5, r = 14;
    // Soft shadow: a few widening, fading layers.
    for (int i = 3; i >= 1; --i)
        c.Fill(c.RoundRect(x - i * 0.5 + 0.5, y + i, w + i - 1, h, r + i), WithAlpha(*wxBLACK, 7));
    if (checked) {
        c.Fill(c.RoundRect(x, y, w, h, r), Mix(kWhite, kAccent, 0.07));
        c.Stroke(c.RoundRect(x + 1, y + 1, w - 2, h - 2, r - 1), kAccent, 2);
    } else {
        c.Fill(c.RoundRect(x, y, w, h, r), kWhite);
        c.Stroke(c.RoundRect(x + 0.5, y + 0.5, w - 1, h - 1, r), kCardBorder, 1);
    }
    const double cx = kCardWidth / 2.0, cy = 80;
    // The halo behind the glyph is stronger on the chosen card.
    c.Fill(c.Circle(cx, cy, 50), WithAlpha(CategoryColour(category), checked ? 40 : 24));
    DrawCategoryGlyph(c, category, cx, cy);

    // The tick in the corner: an empty ring until the card is chosen.
    const double bx = kCardWidth - 26, by = 25;
    if (checked) {
        c.Fill(c.Circle(bx, by, 11), kAccent);
        c.Stroke(c.Polyline({{bx - 5, by + 0.5}, {bx - 1.5, by + 4}, {bx + 5.5, by - 4}}), kWhite, 2.3);
    } else {
        c.Stroke(c.Circle(bx, by, 10), Mix(kCardBorder, *wxBLACK, 0.08), 1.6);
    }
    return c.Finish();
}

// ----------------------------------------------------------- small pictures

wxImage DrawDisk()
{
    Canvas c(kDiskSize, kDiskSize);
    const wxColour edge(128, 140, 146);
    // The shadow copy sits 2 pixels below the body, which is drawn over it.
    c.Fill(c.RoundRect(3, 12, 42, 28, 6), WithAlpha(*wxBLACK, 30));
    c.FillGradient(c.RoundRect(3, 10, 42, 28, 6), 0, 10, 0, 38, wxColour(248, 250, 251), wxColour(212, 219, 223));
    c.gc().PushState();
    // The clip limits the darker refill to the lower ten pixels, giving the drive a base band
    // under the seam.
    c.gc().Clip(3, 28, 42, 10);
    c.Fill(c.RoundRect(3, 10, 42, 28, 6), wxColour(196, 205, 210));
    c.gc().PopState();
    c.Stroke(c.RoundRect(3.5, 10.5, 41, 27, 5.5), edge, 1.2);
    wxGraphicsPath seam = c.Path();
    seam.MoveToPoint(4, 28);
    seam.AddLineToPoint(44, 28);
    c.Stroke(seam, WithAlpha(edge, 160), 1);
    wxGraphicsPath vents = c.Path();
    for (int i = 0; i < 4; ++i) {
        vents.MoveToPoint(9 + i * 4, 31);
        vents.AddLineToPoint(9 + i * 4, 35);
    }
    c.Stroke(vents, wxColour(140, 152, 158), 1.4);
    c.Fill(c.Circle(38, 33, 2.4), kAccentLight);
    c.Fill(c.Circle(38, 33, 1.1), WithAlpha(kWhite, 170));
    return c.Finish();
}

wxImage DrawUsb()
{
    Canvas c(kDiskSize, kDiskSize);
    // The plug is drawn before the body, which starts at x=2 and covers the plug's left end.
    c.Fill(c.RoundRect(31, 16.5, 14, 15, 2), wxColour(200, 208, 212));
    c.Stroke(c.RoundRect(31.5, 17, 13, 14, 2), wxColour(128, 140, 146), 1.2);
    c.Fill(c.RoundRect(35, 20.5, 3, 3, 0.5), wxColour(110, 122, 128));
    c.Fill(c.RoundRect(39.5, 20.5, 3, 3, 0.5), wxColour(110, 122, 128));
    c.FillGradient(c.RoundRect(2, 12, 32, 24, 6), 0, 12, 0, 36, kAccentLight, kAccentDark);
    c.Fill(c.Circle(9, 24, 2.6), WithAlpha(kWhite, 210));
    return c.Finish();
}

wxImage DrawSearch()
{
    Canvas c(kDiskSize, kDiskSize);
    // The handle is drawn first so the lens ring covers its inner end.
    c.Stroke(c.Polyline({{29, 29}, {42, 42}}), kAccentDark, 7);
    c.Fill(c.Circle(20, 20, 13), wxColour(226, 242, 235));
    c.Stroke(c.Circle(20, 20, 13), kAccent, 5);
    return c.Finish();
}

wxImage DrawSmallFile()
{
    Canvas c(kSmallSize, kSmallSize);
    const wxColour edge(112, 124, 130);
    wxGraphicsPath page = c.Polyline({{4.5, 1.5}, {12, 1.5}, {16.5, 6}, {16.5, 18.5}, {4.5, 18.5}}, true);
    c.Fill(page, kWhite);
    c.Stroke(page, edge, 1.2);
    // The fold line of the page's clipped top-right corner.
    c.Stroke(c.Polyline({{12, 1.5}, {12, 6}, {16.5, 6}}), edge, 1.2);
    wxGraphicsPath lines = c.Path();
    for (int i = 0; i < 3; ++i) {
        lines.MoveToPoint(7, 9.5 + i * 3);
        lines.AddLineToPoint(14, 9.5 + i * 3);
    }
    c.Stroke(lines, kAccent, 1.2);
    return c.Finish();
}

wxImage DrawSmallFolder()
{
    Canvas c(kSmallSize, kSmallSize);
    // The back of the folder with its tab; the front panel is drawn over it.
    c.Fill(c.Polyline({{1.5, 5}, {1.5, 3.5}, {7.5, 3.5}, {9.5, 5.5}, {18.5, 5.5}, {18.5, 16.5}, {1.5, 16.5}}, true),
        wxColour(226, 170, 60));
    c.FillGradient(c.RoundRect(1.5, 7.5, 17, 9.5, 1.5), 0, 7.5, 0, 17, wxColour(252, 212, 112), wxColour(242, 190, 80));
    return c.Finish();
}

// ------------------------------------------------------- application image

} // namespace

wxImage DrawApplication(int size)
{
    // Everything is drawn on a 256 grid and scaled: at size 128, s is 0.5, so the 240-unit square
    // becomes 120 pixels. The scale is set before any drawing because it only affects later paths.
    const double s = size / 256.0; // drawn on a 256 grid
    Canvas c(size, size);
    c.gc().Scale(s, s);
    c.FillGradient(c.RoundRect(8, 8, 240, 240, 54), 8, 8, 248, 248, wxColour(64, 184, 134), kAccentDark);
    // A gloss over the top half, fading from faint white to clear.
    c.FillGradient(c.RoundRect(8, 8, 240, 120, 54), 0, 8, 0, 128, WithAlpha(kWhite, 34), WithAlpha(kWhite, 0));
    // A light rim keeps the picture apart from a green band behind it.
    c.Stroke(c.RoundRect(10, 10, 236, 236, 52), WithAlpha(kWhite, 70), 4);

    // A photo card...
    const double px = 44, py = 58, pw = 150, ph = 120;
    c.Fill(c.RoundRect(px, py + 5, pw, ph, 20), WithAlpha(*wxBLACK, 40));
    c.Fill(c.RoundRect(px, py, pw, ph, 20), kWhite);
    c.gc().PushState();
    // The clip keeps the sun and hills inside the card's 12-unit margin.
    c.gc().Clip(px + 12, py + 12, pw - 24, ph - 24);
    c.Fill(c.RoundRect(px + 12, py + 12, pw - 24, ph - 24, 0), wxColour(226, 242, 235));
    c.Fill(c.Circle(px + pw - 42, py + 40, 13), wxColour(255, 190, 70));
    c.Fill(c.Polyline({{px + 6, py + ph - 6}, {px + 52, py + 50}, {px + 84, py + 86}, {px + 102, py + 68},
                          {px + pw, py + ph - 6}},
               true),
        kAccent);
    c.gc().PopState();

    // ...brought back: a round arrow on a white badge.
    const double bx = 180, by = 178, br = 48;
    c.Fill(c.Circle(bx, by + 4, br), WithAlpha(*wxBLACK, 40));
    c.Fill(c.Circle(bx, by, br), kWhite);
    wxGraphicsPath arc = c.Path();
    const double ar = 25, start = -M_PI * 0.62, end = M_PI * 1.05;
    // With clockwise set, the arc sweeps from start to end and leaves a gap near the top left for
    // the arrow head.
    arc.AddArc(bx, by, ar, start, end, true);
    c.Stroke(arc, kAccent, 11);
    // Arrow head at the start of the arc, pointing against the sweep.
    const double hx = bx + ar * std::cos(start), hy = by + ar * std::sin(start);
    const double tx = -std::sin(start), ty = std::cos(start); // sweep direction
    const double nx = std::cos(start), ny = std::sin(start); // outward
    wxGraphicsPath head = c.Polyline({{hx - tx * 17, hy - ty * 17}, {hx + nx * 14 + tx * 4, hy + ny * 14 + ty * 4},
                                         {hx - nx * 14 + tx * 4, hy - ny * 14 + ty * 4}},
        true);
    c.Fill(head, kAccent);
    c.Stroke(head, kAccent, 3);
    return c.Finish();
}

std::vector<Picture> DrawPictures()
{
    std::vector<Picture> pictures;
    // Collects each picture with its theme path, in call order.
    auto add = [&pictures](std::string name, wxImage image) { pictures.push_back({std::move(name), image}); };

    add("image/base/bg.png", DrawMainBackground());
    add("image/dialog/dialog_bg.png", DrawDialogBackground());
    add("application/application.png", DrawApplication(kAppIconSize));

    const std::pair<Face, const char*> faces[]
        = {{Face::Normal, "normal"}, {Face::Current, "current"}, {Face::Pressed, "pressed"}};
    // Each button picture gets three files, such as big-normal.png, big-current.png and
    // big-pressed.png.
    for (const auto& [face, suffix] : faces) {
        add(std::string("image/base/big-") + suffix + ".png", DrawBigButton(face));
        add(std::string("image/titlebar/setting-") + suffix + ".png", DrawCaptionButton(Glyph::Setting, face));
        add(std::string("image/toolbar/home-") + suffix + ".png", DrawToolIcon(ToolGlyph::Home, face));
        add(std::string("image/toolbar/help-") + suffix + ".png", DrawToolIcon(ToolGlyph::Help, face));
    }
    // The window buttons follow another naming scheme: normal, hover, pressed.
    const std::pair<Face, const char*> window_faces[]
        = {{Face::Normal, "normal"}, {Face::Current, "hover"}, {Face::Pressed, "pressed"}};
    for (const auto& [face, suffix] : window_faces) {
        add(std::string("image/titlebar/close_") + suffix + ".png", DrawCaptionButton(Glyph::Close, face));
        add(std::string("image/titlebar/minimize_") + suffix + ".png", DrawCaptionButton(Glyph::Minimize, face));
    }

    const std::pair<Category, const char*> categories[] = {{Category::All, "all"}, {Category::Photo, "photo"},
        {Category::Media, "media"}, {Category::Document, "document"}};
    // Each category gets a "-normal" card with an empty ring and a "-pressed" card that is chosen
    // and ticked.
    for (const auto& [category, name] : categories) {
        add(std::string("image/content/") + name + "-normal.png", DrawCategoryCard(category, false));
        add(std::string("image/content/") + name + "-pressed.png", DrawCategoryCard(category, true));
    }

    add("image/base/disk.png", DrawDisk());
    add("image/base/usb.png", DrawUsb());
    add("image/base/search.png", DrawSearch());
    add("image/base/file-20.png", DrawSmallFile());
    add("image/base/folder-20.png", DrawSmallFolder());
    // Returns 29 pictures: three single ones, twelve from the face loop, six window buttons, eight
    // cards and five small pictures.
    return pictures;
}

} // namespace theme
