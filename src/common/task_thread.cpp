/*
 * Runs one plain function with one argument on a detached wxThread, which deletes itself once
 * Entry returns; its destructor then calls the optional finish function, which Start never sets.
 */
#include "common/task_thread.h"

TaskThread::TaskThread(Function run, void* argument, Function finish)
    : wxThread(wxTHREAD_DETACHED), argument_(argument), run_(run), finish_(finish)
{
}

TaskThread::~TaskThread()
{
    if (finish_)
        finish_(argument_);
}

bool TaskThread::Start(Function run, void* argument)
{
    auto* thread = new TaskThread(run, argument);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;  // a detached thread that never ran may be deleted directly
        return false;
    }
    return true;
}

wxThread::ExitCode TaskThread::Entry()
{
    if (run_)
        run_(argument_);
    return 0;
}
