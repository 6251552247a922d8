// The child half of the start-up tests: starts the real MainApp, prints what
// it finds as "key=value" lines on standard output, then closes the frame
// (which ends the process with status 0).
#pragma once

int RunStartupChild(int argc, char** argv);
