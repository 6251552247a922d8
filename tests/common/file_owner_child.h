// The child half of the ownership tests: a process started as pkexec or sudo
// start the program, whose account database a preloaded library supplies.
// It saves the language, hands over the files named on its command line and
// prints the documents folder it used.
#pragma once

inline constexpr char owner_child_flag[] = "--owner-child";

int RunOwnerChild(int count, char** paths);
