// UxListCtrl: a list control whose scroll-bar events are swallowed, so its
// scroll bars do not scroll it.
#pragma once

#include <wx/listctrl.h>

class UxListCtrl : public wxListCtrl {
protected:
    void OnScroll(wxScrollWinEvent& event);

private:
    wxDECLARE_DYNAMIC_CLASS(UxListCtrl);
    wxDECLARE_EVENT_TABLE();
};
