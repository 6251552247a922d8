// The command line of norvane-carve.
#pragma once

#include <cstdint>
#include <string>

struct cli_options {
    bool list = false;
    bool help = false;
    int32_t mask = 0;           // category mask; 0: every category
    bool has_category = false;
    std::string types;          // a raw engine type list, used instead of the mask when set
    bool no_recover = false;
    bool image = false;         // --image: copy SOURCE into an image file instead of scanning it
    std::string session_file;   // --session: the scan is saved there
    std::string from_session;   // --from-session: its finds are copied, without a scan
    std::string resume;         // --resume: the scan saved there goes on where it stopped
    bool sector_names = false;  // copies keep "15282.jpg" rather than their date taken
    bool no_rebuild = false;    // photos cut in pieces stay as found
    bool no_details = false;    // no date taken or camera is read, and no photo decoded
    std::string source;
    std::string output_folder;  // with --image: the image file
};

// Fills `options` from the words after the program name; false with `error`
// set on a usage error.
bool parse_cli(int argc, char** argv, cli_options* options, std::string* error);

extern const char* const cli_usage;
