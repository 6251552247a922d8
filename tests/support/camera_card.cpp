/*
 * Builds the camera-card fixture by running the card script once a shell check finds its tools,
 * and reads the first piece of a photo out of the truth table's piece text.
 */
#include "support/camera_card.h"

#include <gtest/gtest.h>

#include "support/system_tools.h"

std::string make_camera_card(const std::string& card, const std::string& truth)
{
    // The chain of `command -v` stops at the first missing tool, so any one absent gives a nonzero
    // status and a skip reason.
    if (run_shell("command -v mkfs.fat && command -v mcopy && command -v convert").status != 0)
        return "mkfs.fat, mtools or ImageMagick is missing";
    const program_result made = run_shell(std::string(NORVANE_SOURCE_DIR) + "/tests/make_camera_card.sh " +
                                          shell_quote(card) + " " + shell_quote(truth));
    if (made.status == 0)
        return std::string();
    // The tools are there: a card that cannot be made is a fault, not a reason to skip.
    ADD_FAILURE() << "make_camera_card.sh failed: " << made.err;
    return "make_camera_card.sh failed";
}

card_piece first_piece(const card_photo& photo)
{
    // "offset+length,offset+length…"
    const size_t plus = photo.pieces.find('+');
    const size_t comma = photo.pieces.find(',');
    // Example: "100+50,300+20" gives plus 3 and comma 6, so offset 100 and length "50"; with one
    // piece the comma is npos and the length runs to the text's end.
    return {std::stoull(photo.pieces.substr(0, plus)), std::stoull(photo.pieces.substr(plus + 1, comma - plus - 1))};
}
