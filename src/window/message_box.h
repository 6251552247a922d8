// The program's message boxes: the product name as caption, centred. Tests
// replace the box with a hook so they can read what would have been shown
// and give an answer without a person clicking.
#pragma once

#include <wx/string.h>

class wxWindow;

// Shows `message` modally with the buttons and icon of `style` (wxOK,
// wxYES_NO, wxICON_...) and returns the button pressed: wxID_OK, wxID_YES,
// wxID_NO or wxID_CANCEL.
int ShowMessage(const wxString& message, long style, wxWindow* parent = nullptr);

// A question with buttons that say what they do: returns wxID_YES for
// `yes`, wxID_NO for `no` (no such button when it is empty), wxID_CANCEL
// for "Cancel".
int ShowQuestion(const wxString& message, const wxString& yes, const wxString& no, wxWindow* parent = nullptr);

// A replacement for the box: gets what would have been shown, returns the
// answer. Null restores the real box.
using MessageHook = int (*)(const wxString& message, const wxString& caption, long style);
void SetMessageHook(MessageHook hook);
