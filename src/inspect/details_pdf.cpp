// A PDF's creation date (ISO 32000-1, 14.3.3 "Document Information
// Dictionary" and 7.9.4 "Dates"): /CreationDate (D:YYYYMMDDHHmmSSOHH'mm')
// in the document information dictionary, which writers put near the end
// (beside the trailer) or, in a linearized file, near the start. The XMP
// metadata's xmp:CreateDate stands in where the dictionary is not in plain
// text. Only those two windows of a file are read.
#include <string_view>

#include "inspect/details_formats.h"

namespace {

const size_t window = 64 * 1024;

// The text of a literal string "(...)" or a hex string "<...>" at the start
// of `text`; a UTF-16 string (BOM FE FF) is narrowed to its ASCII.
std::string string_value(std::string_view text)
{
    size_t at = text.find_first_not_of(" \t\r\n");
    if (at == std::string_view::npos)
        return {};
    std::string value;
    if (text[at] == '(') {
        for (size_t i = at + 1; i < text.size() && i < at + 128 && text[i] != ')'; ++i) {
            if (text[i] != '\\')
                value += text[i];
        }
    } else if (text[at] == '<') {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        int high = -1;
        for (size_t i = at + 1; i < text.size() && i < at + 256 && text[i] != '>'; ++i) {
            int digit = hex(text[i]);
            if (digit < 0)
                continue;
            if (high < 0) {
                high = digit;
            } else {
                value += static_cast<char>(high << 4 | digit);
                high = -1;
            }
        }
    }
    if (value.size() >= 2 && static_cast<unsigned char>(value[0]) == 0xFE &&
        static_cast<unsigned char>(value[1]) == 0xFF) {
        std::string narrow;
        for (size_t i = 3; i < value.size(); i += 2)
            narrow += value[i];
        value = narrow;
    }
    return value;
}

// The last creation date in `text`: the dictionary's, else the XMP's.
std::optional<calendar_time> last_date(std::string_view text)
{
    static const std::string_view key = "/CreationDate";
    for (size_t end = text.size();;) {
        size_t at = text.rfind(key, end);
        if (at == std::string_view::npos)
            break;
        if (auto date = parse_pdf_date(string_value(text.substr(at + key.size(), 300))))
            return date;
        if (at == 0)
            break;
        end = at - 1;
    }
    static const std::string_view xmp_keys[] = {"<xmp:CreateDate>", "xmp:CreateDate=\""};
    for (std::string_view xmp : xmp_keys) {
        size_t at = text.rfind(xmp);
        if (at != std::string_view::npos) {
            if (auto date = parse_xmp_date(text.substr(at + xmp.size(), 40)))
                return date;
        }
    }
    return std::nullopt;
}

} // namespace

void read_pdf_details(budget_reader& reader, find_details* details)
{
    const uint64_t length = reader.length();
    const uint64_t tail_start = length > window ? length - window : 0;
    std::vector<uint8_t> tail = reader.read_some(tail_start, window);
    std::string_view tail_text(reinterpret_cast<const char*>(tail.data()), tail.size());
    details->date = last_date(tail_text);
    if (details->date || tail_start == 0)
        return;
    std::vector<uint8_t> head = reader.read_some(0, window);
    details->date = last_date(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()));
}
