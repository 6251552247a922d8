// norvane-carve --session and --from-session: a scan kept in a file, and a
// recovery from one without scanning again.
#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_options.h"
#include "cli/sources.h"

// Writes options.session_file for the scan of `source` whose type folders
// come after `before` (all of them when null). False with `error` set.
bool save_scan_session(const cli_options& options, const device_node* source, const device_node* before,
                       bool finished, uint64_t reached, std::string* error);

// Opens the source `session_file` names, makes sure it is the one scanned
// and unchanged, and hangs the saved finds below it. False with `error` set.
bool open_session_source(const std::string& session_file, chosen_source* chosen, std::string* error);
