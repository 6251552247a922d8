#include "window/app/main_app.h"

#include <cstdio>

#include <wx/datetime.h>
#include <wx/debugrpt.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "domain/domain_option.h"
#include "platform/file_owner.h"
#include "window/admin_restart.h"
#include "window/main_frame.h"

namespace {

// A person using the program cannot act on a developer's assertion dialog
// (a missing theme picture would otherwise raise one per control): the
// failed check is reported on standard error instead.
void ReportAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message)
{
    std::fprintf(stderr, "%s:%d: %s: check failed: %s %s\n", file.utf8_str().data(), line,
                 function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

}  // namespace

MainApp::MainApp()
{
    wxHandleFatalExceptions(true);
    wxSetAssertHandler(ReportAssertion);
}

MainApp::~MainApp() = default;

bool MainApp::OnInit()
{
    // The archive handler (so "#zip:" theme locations open) and every image handler.
    EnsureImageSupport();
    wxLogNull quiet;

    g_domain_option = new DomainOption(GetOptionFilePath());
    g_domain_option->Load();
    LoadFace(GetFaceFilePath());

    frame_ = new MainFrameDIVUVUVADODE;
    if (!frame_->Create(MainFrameDIVUVUVADODE::ID_FRAME, GetProductName())) {
        std::fprintf(stderr, "%s: the main window could not be created\n", GetProductName().utf8_str().data());
        delete frame_;
        frame_ = nullptr;
        return true;
    }
    frame_->Show();
    // Started by an instance without rights, which waits for this to end itself.
    AnnounceStarted(argc, argv);
    return true;
}

int MainApp::OnExit()
{
    delete g_domain_option;
    g_domain_option = nullptr;
    return 0;
}

void MainApp::OnFatalException()
{
    GenerateReport();
}

wxString MainApp::GetReportFolder()
{
    wxString folder = GetUserDataFolder();
    return wxFileName::DirExists(folder) ? folder : wxFileName::GetTempDir();
}

wxString MainApp::GenerateReport()
{
    auto* report = new wxDebugReportCompress;
    report->AddAll(wxDebugReport::Context_Exception);

    wxFileName stamp(report->GetDirectory(), "timestamp.my");
    wxFFile file(stamp.GetFullPath(), "w");
    bool stamped = file.IsOpened();
    if (stamped) {
        wxDateTime now = wxDateTime::Now();
        file.Write(now.FormatISODate() + " " + now.FormatISOTime());
        file.Close();
    }
    report->SetCompressedFileDirectory(GetReportFolder());
    if (stamped)
        report->AddFile("timestamp.my", "timestamp of this report");

    wxString path;
    if (report->Process()) {
        path = report->GetCompressedFileName();
        give_to_invoking_user(path.utf8_string());  // it lies in the person's documents
        wxLogMessage("Report generated in \"%s\".", path);
        // The program is going down: the log window may never show, the terminal does.
        std::fprintf(stderr, "Report generated in \"%s\".\n", path.utf8_str().data());
        report->Reset();
    }
    delete report;
    return path;
}
