// MyStaticBitmap: a picture drawn by itself, sized to the picture.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>

class MyStaticBitmap : public wxControl {
public:
    virtual bool Create(const wxBitmap& bitmap, wxWindow* parent, wxWindowID id,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0,
                        const wxValidator& validator = wxDefaultValidator);

    // The picture drawn as background (not owned); without one the toolkit erases.
    void SetEraseBitmap(const wxBitmap* bitmap) { erase_bitmap_ = bitmap; }

protected:
    wxSize DoGetBestSize() const override;

    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnEraseBackground(wxEraseEvent& event);

    wxBitmap bitmap_;
    const wxBitmap* erase_bitmap_ = nullptr;

private:
    wxDECLARE_DYNAMIC_CLASS(MyStaticBitmap);
    wxDECLARE_EVENT_TABLE();
};
