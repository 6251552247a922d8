/*
 * Keeps the map as a std::map from each range's start to its end and state, plus a running byte
 * total per state. set() cuts the existing ranges at both ends of the new one, removes what lies
 * between while subtracting it from the totals, inserts the new range and joins it with equal
 * neighbours. That keeps the ranges gapless and non-overlapping, with no two neighbours in one
 * state. text() and parse() turn the map to and from lines "start length state", where the state
 * is the enum's own character.
 */
#include "bridge/image_map.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace {

// The index into totals_; total() and bytes() both go through it, so they always agree on the
// slot.
int state_index(image_state state)
{
    switch (state) {
    case image_state::untried: return 0;
    case image_state::skipped: return 1;
    case image_state::unreadable: return 2;
    case image_state::read: return 3;
    }
    return 0;
}

bool state_of(char letter, image_state* state)
{
    for (image_state each : {image_state::untried, image_state::skipped, image_state::unreadable, image_state::read}) {
        // The letter is compared with the enum's underlying char, so a file uses exactly '?', '*',
        // '-' and '+'.
        if (letter == static_cast<char>(each)) {
            *state = each;
            return true;
        }
    }
    return false;
}

// A plain decimal number, and nothing else: no sign, no spaces, no overflow.
bool parse_number(const std::string& word, uint64_t* value)
{
    // UINT64_MAX has 20 digits, so a longer word is refused before strtoull; the digit-only check
    // rejects the signs and spaces strtoull would accept, and ERANGE catches 20-digit values above
    // the maximum.
    if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long number = std::strtoull(word.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return false;
    *value = number;
    return true;
}

std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        // Carriage returns count as spaces, so a map saved with CRLF line ends still reads.
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            break;
        size_t end = line.find_first_of(" \t\r", at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

} // namespace

image_map::image_map(uint64_t size) : size_(size)
{
    // A zero-size map holds no range at all, so set() and next() find nothing to act on.
    if (size > 0) {
        spans_[0] = {size, image_state::untried};
        total(image_state::untried) = size;
    }
}

uint64_t& image_map::total(image_state state)
{
    return totals_[state_index(state)];
}

uint64_t image_map::bytes(image_state state) const
{
    return totals_[state_index(state)];
}

void image_map::split_at(uint64_t at)
{
    // A cut at 0 or at or past size_ would make an empty or out-of-range range, so it is ignored.
    if (at == 0 || at >= size_)
        return;
    // Since 0 < at < size_, a range starting at or before `at` exists; this is the one holding it.
    auto holder = std::prev(spans_.upper_bound(at));
    if (holder->first == at)
        return;
    // For example, [0,100) cut at 40 becomes [0,40) and [40,100), both in the old state.
    spans_[at] = holder->second;
    holder->second.end = at;
}

// Joins the range starting at `at` with the ranges before and after it when
// they are in the same state.
void image_map::merge_around(uint64_t at)
{
    auto here = spans_.find(at);
    if (here == spans_.end())
        return;
    auto after = std::next(here);
    if (after != spans_.end() && after->second.state == here->second.state) {
        here->second.end = after->second.end;
        spans_.erase(after);
    }
    // After the forward join, `here` may itself be joined into the range before, which erases it
    // last.
    if (here != spans_.begin()) {
        auto before = std::prev(here);
        if (before->second.state == here->second.state) {
            before->second.end = here->second.end;
            spans_.erase(here);
        }
    }
}

void image_map::set(uint64_t start, uint64_t length, image_state state)
{
    if (start >= size_)
        return;
    // The length is clamped before adding, so the sum cannot overflow: with size 100, set(90, 50)
    // covers [90,100).
    const uint64_t end = start + std::min(length, size_ - start);
    if (end <= start)
        return;
    split_at(start);
    split_at(end);
    auto span = spans_.find(start);
    while (span != spans_.end() && span->first < end) {
        // Each range removed takes its bytes out of its state's total before the new range adds
        // its own.
        total(span->second.state) -= span->second.end - span->first;
        span = spans_.erase(span);
    }
    spans_[start] = {end, state};
    total(state) += end - start;
    merge_around(start);
}

std::vector<image_span> image_map::spans() const
{
    std::vector<image_span> list;
    list.reserve(spans_.size());
    for (const auto& [start, span] : spans_)
        list.push_back({start, span.end - start, span.state});
    return list;
}

bool image_map::next(image_state state, uint64_t from, image_span* found) const
{
    if (from >= size_)
        return false;
    // Because from < size_, a range holding `from` exists and the search starts there.
    auto span = std::prev(spans_.upper_bound(from));
    for (; span != spans_.end(); ++span) {
        if (span->second.state != state)
            continue;
        // Only that first range can begin before `from`: with [0,50) skipped and from 20, the
        // result is {20, 30}.
        const uint64_t start = std::max(from, span->first);
        *found = {start, span->second.end - start, state};
        return true;
    }
    return false;
}

std::string image_map::text(const std::vector<std::string>& comments) const
{
    std::string text;
    text.reserve(spans_.size() * longest_line + 512);
    for (std::string comment : comments) {
        // A line break in a comment (a file name may hold one) would make its rest a range.
        std::replace_if(comment.begin(), comment.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        text += "# " + comment + "\n";
    }
    for (const auto& [start, span] : spans_) {
        text += std::to_string(start);
        text += ' ';
        text += std::to_string(span.end - start);
        text += ' ';
        text += static_cast<char>(span.state);
        text += '\n';
    }
    return text;
}

bool image_map::parse(const std::string& text, image_map* map, std::string* error)
{
    // Parsing goes into a fresh map, so *map is untouched when any line is refused.
    image_map read;
    uint64_t reached = 0;
    size_t line_number = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        const std::vector<std::string> words = words_of(line);
        // Blank lines and lines whose first word starts with '#' are passed over, so the comments
        // text() writes read back harmlessly.
        if (words.empty() || words[0][0] == '#')
            continue;
        uint64_t start = 0, length = 0;
        image_state state = image_state::untried;
        const std::string where = "line " + std::to_string(line_number);
        if (words.size() != 3 || !parse_number(words[0], &start) || !parse_number(words[1], &length) ||
            words[2].size() != 1 || !state_of(words[2][0], &state)) {
            *error = where + " is not \"start length state\" (state one of + - * ?)";
            return false;
        }
        // The first range must start at 0 and each later one where the last ended; a gap or
        // overlap refuses the file.
        if (start != reached) {
            *error = where + " starts at " + words[0] + ", not where the line before ended (" +
                     std::to_string(reached) + ")";
            return false;
        }
        // Comparing with UINT64_MAX - start keeps start + length from wrapping.
        if (length == 0 || length > UINT64_MAX - start) {
            *error = where + " has a length of " + words[1];
            return false;
        }
        reached = start + length;
        // The ranges are appended at the end, so every one is the last.
        read.spans_[start] = {reached, state};
        read.total(state) += length;
        read.size_ = reached;
        // Neighbouring lines of one state become one range: lines [0,10) '+' and [10,20) '+' load
        // as [0,20).
        read.merge_around(start);
    }
    *map = std::move(read);
    // An empty text, or one of only comments, succeeds with a map of size 0.
    return true;
}
