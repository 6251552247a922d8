// A detached worker thread that runs one function with one argument. Used for
// scans, recoveries and the preview worker; it deletes itself when done.
#pragma once

#include <wx/thread.h>

class TaskThread : public wxThread {
public:
    using Function = void (*)(void* argument);

    TaskThread(Function run, void* argument, Function finish = nullptr);
    ~TaskThread() override;

    // Creates and runs a TaskThread for `run`; false when the system refused
    // the thread (the function then does not run).
    static bool Start(Function run, void* argument);

protected:
    ExitCode Entry() override;

private:
    void* argument_;
    Function run_;
    Function finish_;  // called from the destructor
};
