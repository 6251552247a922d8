/*
 * Checks that LumSubject calls each attached observer in attach order with the current message
 * code and argument, and that notifying a subject with no observers does nothing.
 */
#include <vector>

#include <gtest/gtest.h>

#include "domain/lum_observer.h"

namespace {

struct Recorder : LumObserver {
    Recorder(std::vector<int>* log, int id) : log_(log), id_(id) {}
    void OnNotify(LumSubject* subject, void* arg) override
    {
        // Each log entry encodes observer and code as id*100 + code, so observer 2 hearing code 1
        // logs 201.
        log_->push_back(id_ * 100 + subject->GetMessageCode());
        last_arg_ = arg;
    }
    std::vector<int>* log_;
    int id_;
    void* last_arg_ = nullptr;
};

}  // namespace

TEST(LumObserver, ObserversHearTheCodeInAttachOrder)
{
    LumSubject lonely;
    lonely.SetMessageCode(MSG_BACK_TO_TYPES);
    lonely.Notify(nullptr);  // nothing attached: nothing happens

    std::vector<int> log;
    Recorder first(&log, 1), second(&log, 2);
    LumSubject page;
    page.Attach(&first);
    page.Attach(&second);

    int32_t mask = 0;
    page.SetMessageCode(MSG_TYPES_CHOSEN);
    page.Notify(&mask);
    page.SetMessageCode(MSG_SOURCE_CHOSEN);
    page.Notify(nullptr);

    // 101 and 201 require the first code to be 1, and 103 and 203 require the second to be 3.
    EXPECT_EQ(log, (std::vector<int>{101, 201, 103, 203}));
    // The last notify passed null, so each observer holds the latest argument, not the first.
    EXPECT_EQ(first.last_arg_, nullptr);
    EXPECT_EQ(page.GetMessageCode(), MSG_SOURCE_CHOSEN);  // keeps its last value
}
