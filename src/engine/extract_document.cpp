// Text documents: PDF (ISO 32000-1, with the linearization dictionary of its
// annex F), HTML and C source text.
#include <algorithm>
#include <string_view>

#include "engine/extract.h"

namespace {

// Printable in the C locale, a line feed, a carriage return (files written
// on Windows end their lines with CR LF) or a tab.
bool is_text_byte(uint8_t byte)
{
    return (byte >= 0x20 && byte <= 0x7E) || byte == '\n' || byte == '\r' || byte == '\t';
}

// How far a page's lead (a byte-order mark, blank lines) may reach before its
// first tag.
const uint64_t html_max_lead = 256;

bool is_blank(uint8_t byte)
{
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
}

// The bytes at `at` equal `text`, ASCII letters in either case.
bool text_at(const byte_view& buffer, uint64_t at, std::string_view text)
{
    if (!buffer.has(at, text.size()))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t a = buffer.bytes[at + i];
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<uint8_t>(a + 32);
        if (a != b)
            return false;
    }
    return true;
}

// A page's first tag after its lead: "<html" or the HTML document type.
// Returns the index just past it, or none.
std::optional<uint64_t> html_first_tag(const byte_view& buffer, uint64_t p, uint64_t data_end)
{
    uint64_t q = p;
    if (bytes_equal(buffer, q, "\xEF\xBB\xBF"))
        q += 3;
    while (q < data_end && q - p < html_max_lead && buffer.has(q, 1) && is_blank(buffer.bytes[q]))
        ++q;
    for (std::string_view tag : {std::string_view("<html"), std::string_view("<!doctype html")})
        if (q + tag.size() <= data_end && text_at(buffer, q, tag))
            return q + tag.size();
    return std::nullopt;
}

bool is_space(uint8_t byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// The decimal number at the start of the (at most) `width` data bytes from
// `from`, read as atoi reads it.
int64_t leading_number(const byte_view& buffer, uint64_t from, uint64_t width)
{
    uint64_t end = from + width;
    if (end > buffer.size)
        end = buffer.size;
    if (from >= end || !buffer.has(from, end - from))
        return 0;
    uint64_t i = from;
    while (i < end && is_space(buffer.bytes[i]))
        ++i;
    bool negative = false;
    if (i < end && (buffer.bytes[i] == '+' || buffer.bytes[i] == '-'))
        negative = buffer.bytes[i++] == '-';
    int64_t value = 0;
    for (; i < end && buffer.bytes[i] >= '0' && buffer.bytes[i] <= '9'; ++i)
        value = value * 10 + (buffer.bytes[i] - '0');
    return negative ? -value : value;
}

// The line end at `at` (CR, LF or CR LF): its length, 0 for none.
uint64_t line_end_at(const byte_view& buffer, uint64_t at, uint64_t data_end)
{
    if (at + 2 <= data_end && bytes_equal(buffer, at, "\r\n"))
        return 2;
    if (at + 1 <= data_end && (bytes_equal(buffer, at, "\r") || bytes_equal(buffer, at, "\n")))
        return 1;
    return 0;
}

// How far blank lines between a file's end marker and an update appended
// after it may reach.
const uint64_t pdf_max_gap = 64;

bool digit_at(const byte_view& buffer, uint64_t at, uint64_t data_end)
{
    return at < data_end && buffer.has(at, 1) && buffer.bytes[at] >= '0' && buffer.bytes[at] <= '9';
}

// Past the digits at `at` (at most `most` of them), or `at` when there are none.
uint64_t skip_digits(const byte_view& buffer, uint64_t at, uint64_t data_end, uint64_t most)
{
    uint64_t i = at;
    while (i - at < most && digit_at(buffer, i, data_end))
        ++i;
    return i;
}

// True when the data at `at` goes on with an incremental update of the same
// file: an object ("12 0 obj"), a cross-reference section or "startxref".
bool update_at(const byte_view& buffer, uint64_t at, uint64_t data_end)
{
    auto text = [&](uint64_t i, std::string_view word) {
        return i + word.size() <= data_end && bytes_equal(buffer, i, word);
    };
    if (text(at, "xref") || text(at, "startxref"))
        return true;
    const uint64_t number_end = skip_digits(buffer, at, data_end, 10);
    if (number_end == at || !text(number_end, " "))
        return false;
    const uint64_t generation_end = skip_digits(buffer, number_end + 1, data_end, 5);
    return generation_end > number_end + 1 && text(generation_end, " obj");
}

} // namespace

extract_result extract_pdf(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const type_entry& entry = call.entry;
    const search_pattern& length_key = entry.markers[0];  // "/L "
    const search_pattern& object = entry.markers[1];      // "obj"
    const search_pattern& linearized = entry.markers[2];  // "/Linearized"

    const uint64_t q = call.p + 7;
    const uint64_t after_header = call.rest > 7 ? call.rest - 7 : 0;
    if (after_header < 512)
        return miss(call, no_resume, "fewer than 512 bytes after the header");
    if (!find_in_window(object, buffer, q, 100, true))
        return miss(call, q + 100, "no \"obj\" in the first 100 bytes");

    uint64_t end = 0;
    std::optional<uint64_t> dictionary = find_in_window(linearized, buffer, q, 512, true);
    std::optional<uint64_t> key;
    if (dictionary)
        key = find_in_window(length_key, buffer, *dictionary, 512, true);
    if (key) {
        // A linearized file declares its whole length; its last "%%EOF" sits
        // just before that length.
        const uint64_t after_key = *key + 3;
        int64_t declared = leading_number(buffer, after_key, 8);
        if (declared <= 0)
            return miss(call, after_key, "linearized length is 0");
        uint64_t length = static_cast<uint64_t>(declared);
        if (length > after_header) {
            if (length <= entry.max_size)
                return miss(call, no_resume, "linearized length runs past the data");
            return miss(call, after_key, "linearized length above the maximum size");
        }
        if (length < 15)
            return miss(call, no_resume, "no end marker before the linearized length");
        std::optional<uint64_t> footer = find_in_window(entry.footer, buffer, call.p + length - 15, 14, true);
        if (!footer)
            return miss(call, no_resume, "no end marker before the linearized length");
        end = *footer + 5;
    } else {
        uint64_t window = after_header < entry.max_size ? after_header : entry.max_size;
        std::optional<uint64_t> footer = find_in_window(entry.footer, buffer, q, window, true);
        if (!footer)
            return miss(call, no_resume, "no end marker");
        end = *footer + 5;
    }

    // Editors that save in place append an update (objects, a cross-reference
    // section, a trailer and another "%%EOF") after the end: the file goes on
    // to the update's end marker. It ends with the line end after its last.
    const uint64_t data_end = call.p + call.rest;
    const uint64_t reach = call.p + std::min(call.rest, entry.max_size);
    for (;;) {
        uint64_t next = end;
        while (next < data_end && next - end < pdf_max_gap && buffer.has(next, 1) && is_blank(buffer.bytes[next]))
            ++next;
        // What follows the end marker is past the data: a second chance sees it.
        if (next + 16 > data_end && wants_second_chance(call, next + 16 - call.p))
            return miss(call, no_resume, "the data ends behind an end marker");
        if (!update_at(buffer, next, data_end))
            break;
        std::optional<uint64_t> footer =
            find_in_window(entry.footer, buffer, next, reach - std::min(reach, next), true);
        if (!footer) {
            if (wants_second_chance(call, call.rest + 1))
                return miss(call, no_resume, "no end marker after an update");
            break;
        }
        end = *footer + 5;
    }
    end += line_end_at(buffer, end, data_end);
    return found(call.p, end - call.p, end);
}

// A page starts with "<html" or its document type, after an optional
// byte-order mark and blank lines, and ends with "</html>" and the line end
// directly after it.
extract_result extract_html(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const type_entry& entry = call.entry;
    const uint64_t p = call.p;
    const uint64_t data_end = p + call.rest;
    // A lead marks a file's start only where a file can start: on a block.
    if (!bytes_equal(buffer, p, "<") && call.absolute(p) % call.block_size != 0)
        return miss(call, p + 1, "a lead before the tag away from a block boundary");
    std::optional<uint64_t> tag_end = html_first_tag(buffer, p, data_end);
    if (!tag_end)
        return miss(call, p + 1, "no <html or document type after the lead");

    const uint64_t q = *tag_end;
    for (uint64_t i = q; i < q + 16; ++i) {
        // Bytes past the data are not the page's: let the loop read on.
        if (!buffer.has_data(i, 1))
            return miss(call, no_resume, "the data ends inside the tag");
        if (!is_text_byte(buffer.bytes[i]))
            return miss(call, q + 16, "control byte after the tag");
    }
    const uint64_t after_tag = data_end - q;
    uint64_t window = entry.max_size;
    if (after_tag < entry.max_size)
        window = after_tag > 5 ? after_tag - 5 : 0;
    std::optional<uint64_t> footer = find_in_window(entry.footer, buffer, q, window, entry.case_sensitive);
    if (!footer)
        return miss(call, no_resume, "no closing tag");
    uint64_t end = *footer + 7;
    if (end + 2 > data_end && wants_second_chance(call, end + 2 - p))
        return miss(call, no_resume, "the data ends behind the closing tag");
    if (bytes_equal(buffer, end, "\r\n") && end + 2 <= data_end)
        end += 2;
    else if (bytes_equal(buffer, end, "\n") && end + 1 <= data_end)
        end += 1;
    return found(p, end - p, end);
}

extract_result extract_source(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const uint64_t p = call.p;
    const uint64_t data_end = p + call.rest;

    bool quoted = false;
    for (uint64_t i = p; i < p + 20 && i < data_end && buffer.has(i, 1); ++i)
        quoted = quoted || buffer.bytes[i] == '"' || buffer.bytes[i] == '<';
    if (!quoted)
        return miss(call, p + 8, "no file name after #include");

    uint64_t run = 0;
    while (p + run < data_end && buffer.has(p + run, 1) && is_text_byte(buffer.bytes[p + run]))
        ++run;
    const uint64_t last = run > 0 ? p + run - 1 : p;
    if (run < 50)
        return miss(call, last, "text block shorter than 50 bytes");

    // The file starts where the text block around the #include line starts;
    // in quick mode at the block boundary of the hit, where a file on a
    // block-aligned disk can start: the text before it is another file's.
    uint64_t start = p;
    while (!call.quick && start > 0 && buffer.has(start - 1, 1) &&
           is_text_byte(buffer.bytes[start - 1]))
        --start;
    const uint64_t length = last + 1 - start;
    if (!find_in_window(call.entry.markers[0], buffer, start, length, true))
        return miss(call, no_resume, "no \"int\" in the text block");
    return found(start, length, last);
}
