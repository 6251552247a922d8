// MainApp: the application object. It prepares the process-wide services in
// a fixed order (picture handlers, options, theme values),
// creates and shows the main frame, and turns a fatal signal into a
// compressed debug report.
#pragma once

#include <wx/app.h>

class MainFrameDIVUVUVADODE;

class MainApp : public wxApp {
public:
    // Also asks the toolkit to hand fatal signals to OnFatalException.
    MainApp();
    ~MainApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnFatalException() override;

    MainFrameDIVUVUVADODE* GetMainFrame() const { return frame_; }

    // Writes the compressed debug report of the current fatal exception and
    // returns its path (empty when none could be written).
    static wxString GenerateReport();
    // Where the compressed reports go: the user data folder, where they are
    // kept (the report's own working folder is emptied when it is done).
    static wxString GetReportFolder();

private:
    MainFrameDIVUVUVADODE* frame_ = nullptr;
};
