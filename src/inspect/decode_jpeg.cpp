// The JPEG check: libjpeg-turbo decodes the find from a source manager of
// our own, which knows at every moment how far into the find the decoder
// has read, and with error and warning hooks that note the first complaint
// about the data instead of printing it. The output is scaled to an eighth
// with the fast IDCT and no fancy upsampling: every bit of the entropy-coded
// data is still decoded, which is what is checked, for a fraction of the
// work of whole pixels.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "inspect/decode_formats.h"

namespace {

const size_t piece_size = 64 * 1024;
// A run of zero bytes this long inside the picture's data is a hole where
// sectors were lost, not data: an encoder's bits do not come out as a whole
// sector of zeros, short of a flat area coded with tables whose shortest
// codes are all zeros. So a run only dates damage the decoder found later
// on; on its own it marks nothing.
const uint64_t zero_run_hole = 512;
const size_t max_holes_kept = 1024;
const long max_decoder_memory = 512L << 20;

struct check_state {
    jpeg_source_mgr source{};
    jpeg_error_mgr errors{};
    jmp_buf jump;
    find_content* bytes = nullptr;
    std::vector<uint8_t> piece;
    uint64_t next = 0;          // the find's byte that the next piece starts with
    bool ended = false;         // the data ran out and an end marker was made up
    uint64_t scan_start = UINT64_MAX;  // where the first scan's data begins
    // Zero runs, for dating a hole: the one being counted, and where the
    // latest long ones began (pieces are read ahead of the decoder, so which
    // of them lie in the picture's data is only known at the end).
    uint64_t zeros_from = 0;
    uint64_t zeros = 0;
    std::deque<uint64_t> holes;
    // The first complaint about the data.
    bool troubled = false;
    bool fatal = false;
    bool out_of_memory = false;
    bool stops = false;  // the data ended early, rather than making no sense
    uint64_t trouble_at = 0;
    int trouble_percent = 0;
    char message[JMSG_LENGTH_MAX] = {};
};

check_state* state_of(j_common_ptr info)
{
    return static_cast<check_state*>(info->client_data);
}

uint64_t input_position(check_state* state)
{
    return state->next - state->source.bytes_in_buffer;
}

void note_zero_runs(check_state* state, uint64_t start, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            state->zeros = 0;
            continue;
        }
        if (state->zeros++ == 0)
            state->zeros_from = start + i;
        if (state->zeros == zero_run_hole) {
            if (state->holes.size() == max_holes_kept)
                state->holes.pop_front();
            state->holes.push_back(state->zeros_from);
        }
    }
}

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr info)
{
    check_state* state = state_of(reinterpret_cast<j_common_ptr>(info));
    size_t got = state->ended ? 0 : state->bytes->read(state->next, state->piece.data(), state->piece.size());
    if (got == 0) {
        // What libjpeg's own sources do at the end: an end marker made up,
        // and a warning, which notes the trouble.
        static const JOCTET end_marker[] = {0xFF, JPEG_EOI};
        state->ended = true;
        state->source.next_input_byte = end_marker;
        state->source.bytes_in_buffer = 2;
        WARNMS(info, JWRN_JPEG_EOF);
        return TRUE;
    }
    note_zero_runs(state, state->next, state->piece.data(), got);
    state->source.next_input_byte = state->piece.data();
    state->source.bytes_in_buffer = got;
    state->next += got;
    return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count)
{
    check_state* state = state_of(reinterpret_cast<j_common_ptr>(info));
    if (count <= 0)
        return;
    const auto skip = static_cast<uint64_t>(count);
    if (skip <= state->source.bytes_in_buffer) {
        state->source.next_input_byte += skip;
        state->source.bytes_in_buffer -= skip;
        return;
    }
    // Skipped bytes are not looked at: only the picture's data may hold a hole.
    state->next += skip - state->source.bytes_in_buffer;
    state->source.bytes_in_buffer = 0;
    state->zeros = 0;
}

void term_source(j_decompress_ptr) {}

// Where the decoder is in the picture: the rows of the scan it is reading
// (a progressive picture's later scans only sharpen what earlier ones
// drew), or before the first scan its bytes.
int picture_percent(j_decompress_ptr info, check_state* state)
{
    if (info->total_iMCU_rows > 0 && state->scan_start != UINT64_MAX)
        return percent_of(info->input_iMCU_row, info->total_iMCU_rows);
    return percent_of(input_position(state), state->bytes->length());
}

void note_trouble(j_common_ptr common, bool fatal)
{
    check_state* state = state_of(common);
    if (state->troubled)
        return;
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    state->troubled = true;
    state->fatal = fatal;
    state->stops = state->ended;
    state->trouble_at = state->ended ? state->bytes->length() : input_position(state);
    state->trouble_percent = picture_percent(info, state);
    common->err->format_message(common, state->message);
}

bool damages_data(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
        return true;
    default:  // an unknown JFIF revision or Adobe transform says nothing of the data
        return false;
    }
}

void emit_message(j_common_ptr common, int level)
{
    if (level < 0 && damages_data(common->err->msg_code))
        note_trouble(common, false);
}

void output_message(j_common_ptr) {}

[[noreturn]] void error_exit(j_common_ptr common)
{
    check_state* state = state_of(common);
    state->out_of_memory = common->err->msg_code == JERR_OUT_OF_MEMORY;
    note_trouble(common, true);
    longjmp(state->jump, 1);
}

} // namespace

decode_result check_jpeg(find_content& bytes)
{
    auto state = std::make_unique<check_state>();
    state->bytes = &bytes;
    state->piece.resize(piece_size);
    jpeg_decompress_struct info{};
    info.client_data = state.get();
    info.err = jpeg_std_error(&state->errors);
    state->errors.error_exit = error_exit;
    state->errors.emit_message = emit_message;
    state->errors.output_message = output_message;
    std::vector<JSAMPLE> row;
    decode_result result;
    if (setjmp(state->jump) == 0) {
        jpeg_create_decompress(&info);
        info.mem->max_memory_to_use = max_decoder_memory;
        state->source.init_source = init_source;
        state->source.fill_input_buffer = fill_input_buffer;
        state->source.skip_input_data = skip_input_data;
        state->source.resync_to_restart = jpeg_resync_to_restart;
        state->source.term_source = term_source;
        info.src = &state->source;
        jpeg_read_header(&info, TRUE);
        state->scan_start = input_position(state.get());
        if (uint64_t{info.image_width} * info.image_height > decode_pixel_limit) {
            jpeg_destroy_decompress(&info);
            result.reason = "too large to check";
            return result;
        }
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        jpeg_start_decompress(&info);
        row.resize(size_t{info.output_width} * info.output_components);
        JSAMPROW rows[1] = {row.data()};
        while (info.output_scanline < info.output_height)
            jpeg_read_scanlines(&info, rows, 1);
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    if (state->out_of_memory) {
        result.reason = "too large to check";
        return result;
    }
    if (!state->troubled) {
        result.state = decode_state::intact;
        return result;
    }
    uint64_t at = state->trouble_at;
    int percent = state->trouble_percent;
    bool stops = state->stops;
    // A hole of zeros before the point where the decoder lost its way is
    // where the damage began: zeros decode as valid codes for a while.
    uint64_t hole = UINT64_MAX;
    for (uint64_t start : state->holes) {
        if (start >= state->scan_start && start < at)
            hole = start;
    }
    if (hole != UINT64_MAX) {
        at = hole;
        percent = percent_of(at - state->scan_start, bytes.length() - state->scan_start);
        stops = false;
    }
    return damaged_at(at, percent, stops, state->message);
}
