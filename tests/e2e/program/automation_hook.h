// A way for an automated end-to-end test to use the running program through
// its own windows, as a person would. Dormant unless the environment variable
// NORVANE_AUTOMATION names a Unix socket that the test listens on; the
// program then connects to it and obeys line commands from it.
//
// The test sees what a person sees (the shown windows, their labels, states
// and values) and acts by real pointer clicks at the controls on the screen.
// The toolkit's file and folder choosers are answered with a path the test
// gives beforehand, by pressing the chooser's accept button; message boxes
// are recorded and answered with OK.
//
// Commands, one a line, fields separated by tabs; every reply ends with a
// line "ok" or "error <why>":
//   windows                        every shown window, one line each (see the .cpp)
//   click <selector...>            a left click at the middle of the window
//   click-at <x> <y> <selector...> a left click at (x, y) of the window
//   tree-tick <text>               a click on the tick box of a results-tree item
//   tree-select <text>             a click on the text of a results-tree item
//   row-click <row> <x>            a click on a row of the results list, x from its left
//   answer <path>                  the answer to the next file or folder question
//   messages                       the message boxes shown so far
// A selector is key=value fields that must all hold: class=, label=,
// contains= (in the label), name=, id=, index= (the n-th match, from 0).
#pragma once

// Connects to the test's socket when NORVANE_AUTOMATION is set; does nothing
// otherwise. Call once the main window is shown.
void StartAutomationHook();
