/*
 * Starts the real MainApp in this process with wx assertions counted instead of stopping it, lets
 * start-up events run, then prints one "key=value" line each for the frame, the help and home
 * pages, what lies in the temporary folder and the assertion count. Distinct exit statuses tell
 * which step failed.
 */
#include "startup_child.h"

#include <cstdio>

#include <wx/app.h>
#include <wx/arrstr.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/init.h>

#include "common/product_info.h"
#include "domain/domain_option.h"
#include "window/app/main_app.h"
#include "window/base/ux_word_button.h"
#include "window/main_frame.h"
#include "window/ux_recovery_type_window.h"
#include "window_test_support.h"

namespace {

// Counted by CountAssertion and printed last as the "assertions" line.
int assertions = 0;

void CountAssertion(const wxString& file, int line, const wxString&, const wxString& condition, const wxString& message)
{
    ++assertions;
    std::fprintf(stderr, "wx assertion %s:%d: %s %s\n", file.utf8_str().data(), line, condition.utf8_str().data(),
                 message.utf8_str().data());
}

void Print(const char* key, const wxString& value)
{
    std::printf("%s=%s\n", key, value.utf8_str().data());
}

}  // namespace

int RunStartupChild(int argc, char** argv)
{
    wxApp::SetInstance(new MainApp);
    // Set before wxEntryStart so that assertions raised during initialisation are counted too.
    wxSetAssertHandler(CountAssertion);
    if (!wxEntryStart(argc, argv))
        return 2;
    if (!wxTheApp->CallOnInit())
        return 3;
    Pump(300);

    MainFrameDIVUVUVADODE* frame = static_cast<MainApp*>(wxTheApp)->GetMainFrame();
    Print("frame", frame ? "1" : "0");
    if (frame) {
        Print("shown", frame->IsShown() ? "1" : "0");
        wxSize size = frame->GetSize();
        Print("size", wxString::Format("%dx%d", size.x, size.y));
        Print("next", frame->GetTypePage()->GetNextButton()->GetCaption());
    }
    Print("help", g_domain_option ? g_domain_option->GetHelpPage() : "none");
    Print("home", g_domain_option ? g_domain_option->GetHomePage() : "none");
    // Previews are made in memory: the program keeps nothing in the
    // temporary folder, which may lie on the disk being rescued.
    wxArrayString temporary;
    // Files and folders, hidden ones included, joined by commas; an empty value means nothing was
    // left there.
    wxDir::GetAllFiles(wxFileName::GetTempDir(), &temporary, wxString(), wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
    Print("temporary", wxJoin(temporary, ','));
    Print("assertions", wxString::Format("%d", assertions));
    // Written out before the frame's closing ends the process.
    std::fflush(stdout);
    if (frame)
        frame->Close();  // ends the process
    // Reached only when there is no frame or closing did not end the process.
    return 4;
}
