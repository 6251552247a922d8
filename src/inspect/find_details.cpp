/*
 * Turns a find's first bytes into a kind and hands the find to the matching details reader. It
 * also supplies the shared pieces those readers use: a budget_reader that caps the reads and bytes
 * a find may cost, parsers for Exif, PDF and XMP date texts, and the step from zoned times to this
 * machine's local calendar. A zoned time goes from wall time to Unix seconds through
 * days_from_civil, then back through localtime_r.
 */
#include "inspect/find_details.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "inspect/details_formats.h"

namespace {

bool leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to the given date (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t year, int month, int day)
{
    // Counting years from March puts the leap day last, and a 400-year era holds 146097 days.
    // Traced for 1970-01-01: year 1969, era 4, year of era 369, day of year 306, day of era
    // 135080, and 4*146097+135080 = 719468, so that day comes out as zero; 2000-03-01 gives 11017.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// Each lead byte's count of continuation bytes must fit in what remains, and each of those bytes
// must have the form 10xxxxxx; lead bytes 0x80 to 0xC1 and 0xF5 up fail.
bool valid_utf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 4;
        if (more == 4 || more > text.size() - i - 1)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += more + 1;
    }
    return true;
}

// Exif and property texts are meant to be ASCII; what else turns up is kept
// when it is UTF-8 and read as Latin-1 when not, and control bytes go.
std::string clean_text(const std::string& text)
{
    // One check covers the whole text, so a single bad sequence makes every byte from 0x80 up be
    // read as Latin-1.
    const bool utf8 = valid_utf8(text);
    std::string out;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            out += ' ';
        else if (c < 0x80 || utf8)
            out += ch;
        else {
            // A Latin-1 byte as two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string trimmed(std::string text)
{
    // Everything from the first NUL on is dropped before cleaning, which would otherwise turn it
    // into spaces.
    size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    text = clean_text(text);
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

bool starts_with_folded(const std::string& text, const std::string& start)
{
    if (start.empty() || start.size() > text.size())
        return false;
    for (size_t i = 0; i < start.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    }
    return true;
}

find_kind kind_of(const std::vector<uint8_t>& head)
{
    // False when the head is too short, so a find under 16 bytes falls through to other.
    auto starts = [&](const char* magic, size_t length, size_t at = 0) {
        return head.size() >= at + length && std::memcmp(head.data() + at, magic, length) == 0;
    };
    if (starts("\xFF\xD8\xFF", 3) || starts("\x89PNG\r\n\x1A\n", 8) || starts("GIF8", 4) || starts("BM", 2) ||
        starts("II*\0", 4) || starts("MM\0*", 4) || starts("IIRO", 4) || starts("IIU\0", 4))
        return find_kind::photo;
    if (starts("%PDF", 4))
        return find_kind::pdf;
    if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return find_kind::compound;
    // These box types are looked for at offset 4, after the box's four-byte size.
    for (const char* box : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot"}) {
        if (starts(box, 4, 4))
            return find_kind::video;
    }
    return find_kind::other;
}

} // namespace

std::string calendar_time::text() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

std::string calendar_time::file_name_text() const
{
    char text[32];
    // Dots stand where text() has colons, which some file systems refuse in names.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d.%02d.%02d", year, month, day, hour, minute, second);
    return text;
}

std::time_t calendar_time::local_moment() const
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;  // the zone's rules say whether summer time held then
    return std::mktime(&fields);
}

bool calendar_time::valid() const
{
    // The month is range-checked before days_in_month indexes its table with it; a second of 60
    // passes here.
    return year >= 1900 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
           second >= 0 && second <= 60;
}

calendar_time local_calendar(std::time_t moment)
{
    std::tm fields{};
    localtime_r(&moment, &fields);
    // A leap second reported as 60 is clamped to 59.
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
            std::min(fields.tm_sec, 59)};
}

std::optional<calendar_time> calendar_from_unix(int64_t seconds)
{
    // Year 1900 to 9999, far inside what time_t holds here.
    if (seconds < -2208988800LL || seconds > 253402300799LL)
        return std::nullopt;
    // The bounds are in UTC, so the local zone can still push a result just outside 1900..9999,
    // which valid rejects.
    calendar_time local = local_calendar(static_cast<std::time_t>(seconds));
    if (!local.valid())
        return std::nullopt;
    return local;
}

std::optional<calendar_time> calendar_at_offset(const calendar_time& wall, int offset_minutes)
{
    if (!wall.valid())
        return std::nullopt;
    // Wall time minus its offset gives UTC: 12:00 at +120 minutes is 10:00 UTC, which
    // calendar_from_unix then shows in local time.
    int64_t seconds = days_from_civil(wall.year, wall.month, wall.day) * 86400 + wall.hour * 3600 +
                      wall.minute * 60 + std::min(wall.second, 59) - int64_t{offset_minutes} * 60;
    return calendar_from_unix(seconds);
}

std::string camera_text(std::string make, std::string model)
{
    make = trimmed(std::move(make));
    model = trimmed(std::move(model));
    if (make.empty())
        return model;
    if (model.empty())
        return make;
    // "NIKON CORPORATION" with "NIKON D750" is the "NIKON D750".
    std::string first_word = make.substr(0, make.find(' '));
    // Matching the make's first word alone, when it has at least two characters, yields just the
    // model for a long make such as the one above.
    if (starts_with_folded(model, make) || (first_word.size() >= 2 && starts_with_folded(model, first_word)))
        return model;
    return make + " " + model;
}

bool budget_reader::read(uint64_t offset, size_t count, std::vector<uint8_t>* into)
{
    // Nothing is charged unless the whole request lies inside the find and the byte budget; once
    // charged, the budget stays spent even if the source returns fewer bytes, and then the result
    // is false.
    if (reads_left_ <= 0 || count > bytes_left_ || offset > bytes_.length() || count > bytes_.length() - offset)
        return false;
    --reads_left_;
    bytes_left_ -= count;
    into->resize(count);
    return bytes_.read(offset, into->data(), count) == count;
}

std::vector<uint8_t> budget_reader::read_some(uint64_t offset, size_t count)
{
    if (offset >= bytes_.length())
        return {};
    // Unlike read, the request is shrunk to the find's end and the bytes left instead of refused,
    // and a failing source can make it shorter still.
    count = static_cast<size_t>(std::min<uint64_t>({count, bytes_left_, bytes_.length() - offset}));
    std::vector<uint8_t> bytes;
    if (count == 0 || reads_left_ <= 0)
        return bytes;
    --reads_left_;
    bytes_left_ -= count;
    bytes.resize(count);
    bytes.resize(bytes_.read(offset, bytes.data(), count));
    return bytes;
}

std::optional<calendar_time> parse_exif_date(std::string_view text)
{
    // YYYY?MM?DD?hh?mm?ss
    if (text.size() < 19)
        return std::nullopt;
    auto number = [&](size_t at, size_t digits, int* value) {
        *value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            *value = *value * 10 + (text[i] - '0');
        }
        return true;
    };
    auto date_mark = [](char c) { return c == ':' || c == '-' || c == '/'; };
    calendar_time t;
    // Separators may be ':', '-' or '/', and a 'T' before the time lets parse_xmp_date reuse this;
    // characters after the 19th are ignored here.
    if (!number(0, 4, &t.year) || !date_mark(text[4]) || !number(5, 2, &t.month) || !date_mark(text[7]) ||
        !number(8, 2, &t.day) || (text[10] != ' ' && text[10] != 'T') || !number(11, 2, &t.hour) ||
        text[13] != ':' || !number(14, 2, &t.minute) || text[16] != ':' || !number(17, 2, &t.second))
        return std::nullopt;
    t.second = std::min(t.second, 59);
    if (!t.valid())
        return std::nullopt;
    return t;
}

std::optional<calendar_time> parse_pdf_date(std::string_view text)
{
    if (text.substr(0, 2) == "D:")
        text.remove_prefix(2);
    size_t at = 0;
    // Fields after the year are optional: one with no digits takes its fallback, and one cut off
    // part-way gives -1 and fails. "D:2019" gives 2019-01-01 00:00:00.
    auto field = [&](int digits, int fallback) {
        int value = 0;
        for (int i = 0; i < digits; ++i) {
            if (at + i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at + i])))
                return i == 0 ? fallback : -1;
            value = value * 10 + (text[at + i] - '0');
        }
        at += static_cast<size_t>(digits);
        return value;
    };
    calendar_time t;
    t.year = field(4, -1);
    t.month = field(2, 1);
    t.day = field(2, 1);
    t.hour = field(2, 0);
    t.minute = field(2, 0);
    t.second = std::min(field(2, 0), 59);
    if (t.year < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0 || t.second < 0 || !t.valid())
        return std::nullopt;
    if (at >= text.size() || (text[at] != '+' && text[at] != '-' && text[at] != 'Z'))
        return t;  // no zone: the time as written
    if (text[at] == 'Z')
        return calendar_at_offset(t, 0);
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    // The apostrophe is optional: "+01'00'" after 17:08:32 gives 16:08:32 UTC, shown in local
    // time.
    int hours = field(2, 0);
    if (at < text.size() && text[at] == '\'')
        ++at;
    int minutes = field(2, 0);
    // A malformed or out-of-range offset keeps the written time rather than losing the date.
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
        return t;
    return calendar_at_offset(t, sign * (hours * 60 + minutes));
}

std::optional<calendar_time> parse_xmp_date(std::string_view text)
{
    std::optional<calendar_time> wall = parse_exif_date(text);
    // Only the T form is searched for a zone; text[10] exists because parse_exif_date succeeds
    // only on 19 characters or more.
    if (!wall || text[10] != 'T')
        return wall;
    size_t at = 19;
    if (at < text.size() && text[at] == '.') {  // fractions of a second
        while (++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        }
    }
    if (at < text.size() && text[at] == 'Z')
        return calendar_at_offset(*wall, 0);
    if (at + 6 <= text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        int hours = (text[at + 1] - '0') * 10 + (text[at + 2] - '0');
        int minutes = (text[at + 4] - '0') * 10 + (text[at + 5] - '0');
        if (hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59)
            return calendar_at_offset(*wall, (text[at] == '-' ? -1 : 1) * (hours * 60 + minutes));
    }
    return wall;
}

find_details read_find_details(find_content& bytes)
{
    find_details details;
    budget_reader reader(bytes);
    // Sixteen bytes cover every magic kind_of tests, the farthest being a movie's box type at
    // offsets 4 to 7.
    std::vector<uint8_t> head = reader.read_some(0, 16);
    details.kind = kind_of(head);
    switch (details.kind) {
    case find_kind::photo:
        // GIF and BMP finds match none of these branches and keep only their kind.
        if (head.size() >= 3 && head[0] == 0xFF)
            read_jpeg_details(reader, &details);
        else if (head.size() >= 8 && head[0] == 0x89)
            read_png_details(reader, &details);
        else if (head.size() >= 4 && (head[0] == 'I' || head[0] == 'M')) {
            // IFD0 and the Exif IFD sit near the start of every TIFF-based
            // file seen; their values too.
            std::vector<uint8_t> start = reader.read_some(0, 256 * 1024);
            read_tiff_details(start, 0, &details);
        }
        break;
    case find_kind::video:
        read_movie_details(reader, &details);
        break;
    case find_kind::pdf:
        read_pdf_details(reader, &details);
        break;
    case find_kind::compound:
        read_compound_details(reader, &details);
        break;
    case find_kind::other:
        break;
    }
    return details;
}
