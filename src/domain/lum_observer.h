// The observer pair that links the wizard pages: a page that finishes its
// step writes a message code on itself and notifies its observers, which show
// themselves or start work. User-interface thread only, synchronous.
#pragma once

#include <vector>

enum LumMessage : int {
    MSG_TYPES_CHOSEN = 1,     // argument: pointer to the int32_t category mask
    MSG_BACK_TO_TYPES = 2,    // no argument
    MSG_SOURCE_CHOSEN = 3,    // argument: the RecoveryTask with the chosen source
    MSG_BACK_TO_SOURCES = 4,  // no argument
    MSG_SAVED_SCAN_CHOSEN = 5,  // argument: pointer to the std::string path of the saved scan to open
};

class LumSubject;

class LumObserver {
public:
    virtual ~LumObserver() = default;
    // Reads subject->GetMessageCode() and acts; codes it does not know are ignored.
    virtual void OnNotify(LumSubject* subject, void* arg) = 0;
};

class LumSubject {
public:
    virtual ~LumSubject() = default;

    // Calls every attached observer's OnNotify, in attach order, with this
    // subject and `arg` unchanged.
    virtual void Notify(void* arg);

    // Appends an observer; the list does not own it and never shrinks.
    void Attach(LumObserver* observer) { observers_.push_back(observer); }

    // The code of the notification being sent: written right before Notify.
    void SetMessageCode(int code) { message_code_ = code; }
    int GetMessageCode() const { return message_code_; }

private:
    int message_code_ = 0;
    std::vector<LumObserver*> observers_;
};
