// A camera card made the way a camera leaves one (tests/make_camera_card.sh,
// its default card): photos shot, some deleted, more shot into the holes
// (the larger ones cut in pieces around the files between), then formatted.
// Its truth table is read with read_card_truth (report_tsv.h).
#pragma once

#include <cstdint>
#include <string>

#include "support/report_tsv.h"

// Makes the card at `card` and its truth table at `truth`; an empty text, or
// why it could not be made: the tools it needs are missing (the caller skips
// and says so), or the script failed (the test has failed already).
std::string make_camera_card(const std::string& card, const std::string& truth);

// Where a photo's first piece lies on the card, in bytes.
struct card_piece {
    uint64_t offset = 0;
    uint64_t length = 0;
};
card_piece first_piece(const card_photo& photo);
