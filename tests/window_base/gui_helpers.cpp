/*
 * Implements the control tests' shared page, frame, mouse and test pictures. TestFrame builds a
 * TestPage that paints its background bitmap, records the id of every button event that reaches
 * the page, and returns only once the frame is on screen and painted. Mouse wraps the toolkit's
 * action simulator and pumps after each step, so the controls have handled the events before a
 * test reads their state.
 */
#include "gui_helpers.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/utils.h>

TestPage::TestPage(wxWindow* parent, const wxBitmap& background)
    : background_(background)
{
    // With paint style set before Create, the page's own handler draws the whole background.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The page is sized exactly to its picture.
    Create(parent, wxID_ANY, wxPoint(0, 0), background.GetSize(), wxBORDER_NONE);
    Bind(wxEVT_PAINT, &TestPage::OnPaint, this);
}

void TestPage::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.DrawBitmap(background_, 0, 0, false);
}

TestFrame::TestFrame(const wxBitmap& background, const wxSize& size)
    : wxFrame(nullptr, wxID_ANY, "controls under test", wxPoint(60, 60), size, wxBORDER_NONE)
{
    page_ = new TestPage(this, background);
    page_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { clicks.push_back(event.GetId()); });
    Show();
    Raise();
    // Waits for the frame to be mapped, then 150 ms more so the first paint lands before any test
    // reads the screen.
    PumpUntil([this] { return IsShownOnScreen(); });
    Pump(150);
}

TestFrame::~TestFrame() = default;

void Mouse::MoveTo(wxWindow* window, const wxPoint& point)
{
    wxPoint target = window->ClientToScreen(point);
    simulator_.MouseMove(target);
    // The target is in screen coordinates; waits up to 500 ms for the pointer to arrive there,
    // then pumps once more for the enter and move events.
    PumpUntil([&] { return wxGetMousePosition() == target; }, 500);
    Pump();
}

void Mouse::MoveToCentre(wxWindow* window)
{
    MoveTo(window, wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2));
}

void Mouse::Down()
{
    simulator_.MouseDown();
    Pump();
}

void Mouse::Up()
{
    simulator_.MouseUp();
    Pump();
}

void Mouse::Click()
{
    simulator_.MouseClick();
    Pump();
}

void Mouse::DoubleClick()
{
    simulator_.MouseDblClick();
    // A longer pump than the other steps, so both clicks of the double click are handled before
    // the test checks.
    Pump(120);
}


wxBitmap PlainBitmap(const wxSize& size, const wxColour& colour)
{
    wxImage image(size);
    image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

wxBitmap CoordinateBitmap(const wxSize& size)
{
    wxImage image(size);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            image.SetRGB(x, y, x & 0xff, y & 0xff, 90);
    return wxBitmap(image);
}
