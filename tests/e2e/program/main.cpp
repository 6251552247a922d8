// The program as the end-to-end test runs it: the product's application
// with the automation hook started once its window shows. The product itself
// is built without the hook.
#include "automation_hook.h"
#include "window/app/main_app.h"

class AutomatedApp : public MainApp {
public:
    bool OnInit() override
    {
        if (!MainApp::OnInit())
            return false;
        if (GetMainFrame())
            StartAutomationHook();
        return true;
    }
};

wxIMPLEMENT_APP(AutomatedApp);
