/*
 * Gives the generic hyperlink the erase background style so that erase events arrive, and passes
 * each one to see_through_.
 */
#include "window/base/ux_hyperlink_ctrl.h"

wxBEGIN_EVENT_TABLE(UxHyperLinkCtrl, UxHyperLinkCtrlBase)
    EVT_ERASE_BACKGROUND(UxHyperLinkCtrl::OnEraseBackground)
wxEND_EVENT_TABLE()

UxHyperLinkCtrl::UxHyperLinkCtrl()
{
    SetBackgroundStyle(wxBG_STYLE_ERASE);
}

void UxHyperLinkCtrl::OnEraseBackground(wxEraseEvent& event)
{
    see_through_.Erase(*this, event);
}
