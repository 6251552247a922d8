// What the control tests share: a shown frame holding a page that paints a
// background picture, event pumping, mouse moves through the toolkit's
// action simulator, and reading back what is on the screen.
#pragma once

#include <ostream>
#include <vector>

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include "screen.h"

// A page like the wizard's: paints its whole background picture at (0, 0).
class TestPage : public wxWindow {
public:
    TestPage(wxWindow* parent, const wxBitmap& background);
    const wxBitmap& Background() const { return background_; }

private:
    void OnPaint(wxPaintEvent& event);
    wxBitmap background_;
};

class TestFrame : public wxFrame {
public:
    // Shown at a fixed place on the screen, raised, and painted.
    explicit TestFrame(const wxBitmap& background, const wxSize& size = wxSize(640, 420));
    ~TestFrame() override;
    TestPage* Page() const { return page_; }

    // Ids of the wxEVT_BUTTON events that reached the page, in order.
    std::vector<int> clicks;

private:
    TestPage* page_;
};

// The mouse, as a person would use it: moves to a point of `window` (client
// coordinates) and presses, releases or clicks there, pumping after each step.
class Mouse {
public:
    void MoveTo(wxWindow* window, const wxPoint& point);
    void MoveToCentre(wxWindow* window);
    void Down();
    void Up();
    void Click();
    void DoubleClick();

private:
    wxUIActionSimulator simulator_;
};

// A picture of one plain colour.
wxBitmap PlainBitmap(const wxSize& size, const wxColour& colour);
// A picture whose every pixel tells where it is: red = x, green = y (mod 256), blue 90.
wxBitmap CoordinateBitmap(const wxSize& size);

// Lets test failures show colours as numbers.
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << "rgb(" << int(colour.Red()) << "," << int(colour.Green()) << "," << int(colour.Blue()) << ")";
}
