// MyStaticText: a label drawn by itself in a font of its own, always the
// size of its caption, that moves a given window when dragged with the left
// mouse button.
#pragma once

#include <wx/control.h>
#include <wx/font.h>

#include "window/base/drag_move.h"

class MyStaticText : public wxControl {
public:
    // `size` is ignored: the label is as large as the caption in `font`.
    // `drag_target` (may be null) is the window a drag moves.
    virtual bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxFont& font,
                        wxWindow* drag_target, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = 0,
                        const wxValidator& validator = wxDefaultValidator);

    // The picture drawn as background (not owned); without one the toolkit erases.
    void SetEraseBitmap(const wxBitmap* bitmap) { erase_bitmap_ = bitmap; }

protected:
    wxSize DoGetBestSize() const override;

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnEraseBackground(wxEraseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);

    wxFont font_;
    wxString label_;
    DragMove drag_;
    wxWindow* drag_target_ = nullptr;
    const wxBitmap* erase_bitmap_ = nullptr;

private:
    wxDECLARE_DYNAMIC_CLASS(MyStaticText);
    wxDECLARE_EVENT_TABLE();
};
