// norvane-carve --from-session and --resume: the source of a saved scan,
// found again and checked before its finds are copied or its scan goes on.
#pragma once

#include <string>

#include "bridge/scan_session.h"
#include "cli/sources.h"

// Opens the source `session_file` names, makes sure it is the one scanned
// and unchanged, and reads the saved scan into `session`. False with
// `error` set.
bool open_session_source(const std::string& session_file, chosen_source* chosen, scan_session* session,
                         std::string* error);
