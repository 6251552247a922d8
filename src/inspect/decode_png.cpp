// The PNG check: libpng reads the find row by row (one row in memory, the
// passes of an interlaced picture one after the other), then its end. A
// chunk whose CRC does not match, ancillary or not, a zlib stream that
// breaks, rows that run short and a missing IEND are all errors here.
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "inspect/decode_formats.h"

namespace {

struct check_state {
    explicit check_state(find_content& bytes) : reader(bytes) {}
    piece_reader reader;
    bool troubled = false;
    bool stops = false;
    uint64_t trouble_at = 0;
    std::string message;
    // The rows decoded so far, when the picture is stored top to bottom.
    bool rows_known = false;
    uint64_t rows_done = 0;
    uint64_t height = 0;
    bool too_large = false;
};

int state_percent(const check_state& state, uint64_t at)
{
    if (state.rows_known)
        return percent_of(state.rows_done, state.height);
    return percent_of(at, state.reader.length());
}

void note(check_state* state, const char* message)
{
    if (state->troubled)
        return;
    state->troubled = true;
    state->trouble_at = state->reader.position();
    state->message = message ? message : "";
}

void on_error(png_structp png, png_const_charp message)
{
    note(static_cast<check_state*>(png_get_error_ptr(png)), message);
    png_longjmp(png, 1);
}

// libpng's warnings are mostly about ancillary chunks it passes over (a
// profile it does not like, a text it cannot read); only those about the
// picture's data say the file is damaged.
void on_warning(png_structp png, png_const_charp message)
{
    static const char* const data_words[] = {"CRC", "image data", "compressed data", "IDAT", "IEND", "Truncated"};
    if (!message)
        return;
    for (const char* word : data_words) {
        if (std::strstr(message, word)) {
            note(static_cast<check_state*>(png_get_error_ptr(png)), message);
            return;
        }
    }
}

void read_bytes(png_structp png, png_bytep into, size_t count)
{
    auto* state = static_cast<check_state*>(png_get_io_ptr(png));
    if (state->reader.get(into, count) != count) {
        state->stops = !state->troubled;
        png_error(png, "the file ends early");
    }
}

} // namespace

decode_result check_png(find_content& bytes)
{
    auto state = std::make_unique<check_state>(bytes);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    decode_result result;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        result.reason = "not enough memory to check";
        return result;
    }
    std::vector<png_byte> row;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, state.get(), read_bytes);
        png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
        png_set_chunk_malloc_max(png, 16u << 20);
        // Every data chunk's CRC is checked already: zlib's own sum over the
        // inflated rows (tens of MB for a small flat picture) adds nothing.
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
        png_read_info(png, info);
        const uint64_t width = png_get_image_width(png, info);
        const uint64_t height = png_get_image_height(png, info);
        if (width * height > decode_pixel_limit) {
            state->too_large = true;
        } else {
            const int passes = png_set_interlace_handling(png);
            png_read_update_info(png, info);
            row.resize(png_get_rowbytes(png, info));
            state->height = height;
            state->rows_known = passes == 1;
            for (int pass = 0; pass < passes; ++pass) {
                for (uint64_t y = 0; y < height; ++y) {
                    png_read_row(png, row.data(), nullptr);
                    state->rows_done = y + 1;
                }
            }
            png_read_end(png, nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (state->too_large) {
        result.reason = "too large to check";
        return result;
    }
    if (!state->troubled) {
        result.state = decode_state::intact;
        return result;
    }
    return damaged_at(state->trouble_at, state_percent(*state, state->trouble_at), state->stops, state->message);
}
