// What the page, frame and start-up tests share: pumping the toolkit's
// events, reading message boxes through the test hook, and an observer that
// records what a page notifies.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <ostream>

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/string.h>

#include "domain/lum_observer.h"

// Lets the toolkit deliver what is pending for `ms` milliseconds.
void Pump(int ms = 50);
// Pumps until `done` holds or `ms` passed; returns done().
bool PumpUntil(const std::function<bool()>& done, int ms = 5000);

// Catches every message box while it lives, answering with `answer`.
class MessageRecorder {
public:
    struct Message {
        wxString text;
        wxString caption;
        long style;
    };
    explicit MessageRecorder(int answer = 0);
    ~MessageRecorder();
    std::vector<Message> messages;
    int answer;
};

// Records each notification of the subject it is attached to.
class RecordingObserver : public LumObserver {
public:
    struct Note {
        int code;
        void* argument;
        int mask;  // the category mask, for MSG_TYPES_CHOSEN
    };
    void OnNotify(LumSubject* subject, void* argument) override;
    std::vector<Note> notes;
};

// A subject the tests notify pages with.
class TestSubject : public LumSubject {
public:
    void Send(int code, void* argument)
    {
        SetMessageCode(code);
        Notify(argument);
    }
};

// A shown frame to put pages on (on its panel, so they keep their own
// size), destroyed with the test.
class PageFrame : public wxFrame {
public:
    PageFrame();
    wxWindow* panel;
};

// A scan of the disk image `image` by the bridge, saved into the session
// folder as the window leaves one after a scan; its path. `finds`, when
// given, gets the number of finds.
std::string SaveScanOf(const std::string& image, size_t* finds = nullptr);

// The contents of a file, or empty.
std::string ReadFile(const std::string& path);

// Lets test failures show colours as numbers.
inline void PrintTo(const wxColour& colour, std::ostream* out)
{
    *out << "rgb(" << int(colour.Red()) << "," << int(colour.Green()) << "," << int(colour.Blue()) << ")";
}
