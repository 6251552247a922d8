// norvane-carve --image: copying a source into an image file, with its map.
#pragma once

#include "bridge/bridge.h"
#include "cli/cli_options.h"

// Images `source` into options.output_folder (the image file); returns the
// program's exit status.
int run_imaging(const cli_options& options, const device_node* source);
