/*
 * Holds the buffered reader the format checks share, the helpers that turn a position into a
 * percent and a reason, and check_decode. check_decode refuses finds over decode_byte_limit and
 * hands the rest to a format's check by their first bytes. Each check reports trouble through
 * damaged_at, which words the reason from the percent and from whether the data stops or turns
 * corrupt.
 */
#include "inspect/decode_check.h"

#include <algorithm>
#include <cstring>

#include "inspect/decode_formats.h"

bool piece_reader::refill()
{
    // At or past the end nothing is read; otherwise the window restarts at the position, so a skip
    // far ahead costs no reads of the bytes between.
    if (position_ >= bytes_.length())
        return false;
    buffer_start_ = position_;
    buffer_length_ = bytes_.read(position_, buffer_.data(), buffer_.size());
    return buffer_length_ > 0;
}

size_t piece_reader::get(uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        // The window is refilled only when the position has left it, as after a skip.
        if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_length_) {
            if (!refill())
                break;
        }
        const size_t in_buffer = static_cast<size_t>(buffer_start_ + buffer_length_ - position_);
        const size_t n = std::min(count - done, in_buffer);
        std::memcpy(into + done, buffer_.data() + (position_ - buffer_start_), n);
        done += n;
        position_ += n;
    }
    return done;
}

int piece_reader::byte()
{
    uint8_t value = 0;
    return get(&value, 1) == 1 ? value : -1;
}

bool piece_reader::skip(uint64_t count)
{
    // The remaining bytes are worked out with the position clamped, so the subtraction cannot
    // wrap; a skip past the end parks the position at the end, and every later get returns
    // nothing.
    if (count > bytes_.length() - std::min(position_, bytes_.length())) {
        position_ = bytes_.length();
        return false;
    }
    position_ += count;
    return true;
}

int percent_of(uint64_t part, uint64_t whole)
{
    if (whole == 0)
        return 0;
    part = std::min(part, whole);
    // Decided in long double: part * 100 could overflow 64 bits.
    int percent = static_cast<int>(static_cast<long double>(part) * 100 / static_cast<long double>(whole));
    // Capped at 99 below the whole: 999 of 1000 truncates to 99, and only a part equal to the
    // whole reads 100.
    return part < whole ? std::min(percent, 99) : 100;
}

std::string data_stops_text(int percent)
{
    return "the picture's data stops at " + std::to_string(percent) + "%";
}

std::string data_corrupt_text(int percent)
{
    return "the picture's data is corrupt from " + std::to_string(percent) + "%";
}

decode_result damaged_at(uint64_t at, int percent, bool stops, std::string detail)
{
    decode_result result;
    result.state = decode_state::damaged;
    result.damaged_from = at;
    result.percent = percent;
    result.stops = stops;
    if (percent >= 100)  // the picture is whole; what follows it is not
        result.reason = stops ? "the file ends before its end mark" : "the data after the picture is corrupt";
    else
        result.reason = stops ? data_stops_text(percent) : data_corrupt_text(percent);
    result.detail = std::move(detail);
    return result;
}

decode_result check_decode(find_content& bytes)
{
    if (bytes.length() > decode_byte_limit) {
        decode_result result;
        result.reason = "too large to check";
        return result;
    }
    uint8_t head[8] = {};
    const size_t got = bytes.read(0, head, sizeof head);
    // A find shorter than the magic never matches, as the zeroed rest of head is not compared.
    auto starts = [&](const char* magic, size_t length) { return got >= length && std::memcmp(head, magic, length) == 0; };
    if (starts("\xFF\xD8", 2))
        return check_jpeg(bytes);
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return check_png(bytes);
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return check_gif(bytes);
    if (starts("BM", 2))
        return check_bmp(bytes);
    decode_result result;
    result.reason = "not a picture the check knows";
    return result;
}
