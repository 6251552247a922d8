// The web pages the controls lead to, and the update check the title bar's
// menu starts. The program hands them in (from its option file and its
// update checker); the controls only open what they were given.
#pragma once

#include <functional>

#include <wx/string.h>

struct WebLinks {
    // Each an http or https address, or the bare file name of an .html page
    // in the application root; empty: nothing opens.
    wxString help_page;
    wxString support_page;
    wxString home_page;
    std::function<void()> check_for_update;  // empty: the menu's item does nothing
    // Tells the person that a page would not open (OpenWebPage's text);
    // empty: nothing is said.
    std::function<void(const wxString& why)> tell_failure;
};

// True when `address` is a well-formed http or https address with a host.
bool IsWebAddress(const wxString& address);
// Opens `address` in the browser when it is an http or https address, or
// the bare file name of an .html page in the application root. Returns
// why it could not, in the person's language, empty when it opened or
// there was nothing to open. The toolkit's own complaint is not shown: it
// would be in English whatever the language.
wxString OpenWebPage(const wxString& address);
// OpenWebPage, its failure told through `links`.
void OpenWebPage(const wxString& address, const WebLinks& links);
