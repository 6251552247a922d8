/*
 * Checks that TaskThread runs its work function on a thread of its own and then calls its finish
 * function. Probe holds the creating thread's id for comparison and a semaphore that the finish
 * callback posts.
 */
#include <atomic>

#include <gtest/gtest.h>
#include <wx/thread.h>

#include "common/task_thread.h"

namespace {

struct Probe {
    wxSemaphore finished;
    // This flag is atomic because the worker thread writes it and the main thread reads it after
    // the semaphore.
    std::atomic<bool> ran_elsewhere{false};
    wxThreadIdType main_thread = wxThread::GetCurrentId();
};

void RunProbe(void* argument)
{
    auto* probe = static_cast<Probe*>(argument);
    probe->ran_elsewhere = wxThread::GetCurrentId() != probe->main_thread;
}

void FinishProbe(void* argument)
{
    static_cast<Probe*>(argument)->finished.Post();
}

}  // namespace

TEST(TaskThread, RunsTheFunctionOnItsOwnThreadThenFinishes)
{
    Probe probe;
    auto* thread = new TaskThread(RunProbe, &probe, FinishProbe);
    ASSERT_EQ(thread->Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(probe.finished.WaitTimeout(10000), wxSEMA_NO_ERROR);  // the thread deleted itself
    EXPECT_TRUE(probe.ran_elsewhere);
}
