#include "window/base/ux_list_ctrl.h"

wxIMPLEMENT_DYNAMIC_CLASS(UxListCtrl, wxListCtrl);

wxBEGIN_EVENT_TABLE(UxListCtrl, wxListCtrl)
    EVT_SCROLLWIN(UxListCtrl::OnScroll)
wxEND_EVENT_TABLE()

void UxListCtrl::OnScroll(wxScrollWinEvent&)
{
    // Not skipped: the list stays where it is.
}
