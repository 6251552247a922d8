/*
 * Builds the file list a results folder shows: BuildView walks the folder's file chain once, drops
 * the files the filter rejects, then orders the rest by the chosen column. The helpers derive the
 * per-file values that filtering and sorting need: a date as one comparable number, the camera,
 * and the damage, which DamageIndex measures against the scan's unreadable ranges. Sorting makes
 * one key per file and stable-sorts the pairs, so ties keep the folder's order. DamageText and
 * StateText turn a FileDamage into the words the list shows.
 */
#include "window/results_view.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <wx/intl.h>

#include "common/product_info.h"
#include "domain/recovery_controller.h"

namespace {

// FileCamera returns a reference, so a file without facts needs a string that outlives the call.
const std::string no_text;

// Names are mostly a sector number and an extension: "9" before "10".
// Runs of digits compare by value, everything else by character.
bool NaturalLess(std::string_view a, std::string_view b)
{
    // The two indices move separately because digit runs of different lengths are consumed as a
    // single unit.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool digit_a = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        bool digit_b = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digit_a && digit_b) {
            size_t end_a = i, end_b = j;
            // Leading zeros are skipped so the run's length counts only significant digits:
            // "file9" against "file10" compares a 1-digit run with a 2-digit one, so 9 sorts
            // first, and "007" equals "7".
            while (end_a < a.size() && a[end_a] == '0')
                ++end_a;
            while (end_b < b.size() && b[end_b] == '0')
                ++end_b;
            size_t start_a = end_a, start_b = end_b;
            while (end_a < a.size() && std::isdigit(static_cast<unsigned char>(a[end_a])))
                ++end_a;
            while (end_b < b.size() && std::isdigit(static_cast<unsigned char>(b[end_b])))
                ++end_b;
            // More significant digits is the larger number; equal lengths compare as text.
            if (end_a - start_a != end_b - start_b)
                return end_a - start_a < end_b - start_b;
            // Runs of the same length compare as text, which for digits gives the numeric order.
            int order = a.substr(start_a, end_a - start_a).compare(b.substr(start_b, end_b - start_b));
            if (order != 0)
                return order < 0;
            i = end_a;
            j = end_b;
            continue;
        }
        // Other characters compare as unsigned bytes, so case matters: "B" sorts before "a".
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // When one side runs out, the shorter remainder is less ("a" before "a1"); equal names give
    // false.
    return a.size() - i < b.size() - j;
}

bool ContainsLower(const std::string& text, const std::string& lower_part)
{
    if (lower_part.empty())
        return true;
    // Only the text side is lowered per character, so lower_part must already be lower case.
    auto found = std::search(text.begin(), text.end(), lower_part.begin(), lower_part.end(),
                             [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

// "2019-12-20" as 20191220; 0 when it is no such day.
uint64_t DayNumber(const std::string& text)
{
    // Positions 4 and 7 are skipped as separators; the other eight must be digits, so "2019-12-20"
    // gives 20191220 and a shorter or non-digit text gives 0.
    if (text.size() < 10)
        return 0;
    uint64_t day = 0;
    for (size_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 7)
            continue;
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return 0;
        day = day * 10 + uint64_t(text[i] - '0');
    }
    return day;
}

// A filter's days, read once for the whole folder.
struct DayRange {
    // The defaults leave both ends open.
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
    bool active = false;
};

bool Passes(const ShownFile* file, const ResultsFilter& filter, const DayRange& days, const DamageIndex& damage)
{
    if (file->Size() < filter.min_size)
        return false;
    if (days.active) {
        // FileDateKey is yyyymmddhhmmss, so dividing by 1000000 leaves yyyymmdd, the same scale as
        // DayNumber.
        const uint64_t day = FileDateKey(file) / 1000000;
        if (day == 0)
            return false;  // asked for a time, a find without a date is none of it
        // Both ends are inclusive.
        if (day < days.from || day > days.to)
            return false;
    }
    if (!ContainsLower(file->record->name, filter.name_text))
        return false;
    if (filter.hide_damaged && damage.Of(file).Damaged())
        return false;
    return true;
}

// A name's leading number ("15282" of "15282.jpg"), by which most names
// order; names whose numbers tie, or that have none, compare naturally.
struct NameKey {
    uint64_t number = 0;
    // At most 19 digits always fit in uint64_t; longer runs would overflow, so they are not
    // treated as numbered. Leading zeros are not counted.
    bool numbered = false;  // starts with a number of at most 19 digits
    std::string_view name;
};

NameKey MakeNameKey(std::string_view name)
{
    NameKey key;
    key.name = name;
    size_t i = 0;
    while (i < name.size() && name[i] == '0')
        ++i;
    size_t digits = 0;
    for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i, ++digits)
        key.number = key.number * 10 + uint64_t(name[i] - '0');
    key.numbered = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) && digits <= 19;
    return key;
}

bool NameKeyLess(const NameKey& a, const NameKey& b)
{
    // On a tie or a missing number, such as "15282.jpg" against "15282.png", the whole names
    // compare naturally.
    if (a.numbered && b.numbered && a.number != b.number)
        return a.number < b.number;
    return NaturalLess(a.name, b.name);
}

// Sorts by a key made once per file, keeping the folder's order among equals.
template <typename Key, typename MakeKey, typename Less>
void SortBy(std::vector<ShownFile*>& files, bool ascending, MakeKey make_key, Less less)
{
    // Each key is made once, not once per comparison, which matters for costly keys such as
    // damage.
    std::vector<std::pair<Key, ShownFile*>> keyed;
    keyed.reserve(files.size());
    for (ShownFile* file : files)
        keyed.emplace_back(make_key(file), file);
    // Descending swaps the arguments instead of reversing the result, so equal keys keep the
    // folder's order both ways.
    if (ascending)
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return less(a.first, b.first); });
    else
        std::stable_sort(keyed.begin(), keyed.end(),
                         [&](const auto& a, const auto& b) { return less(b.first, a.first); });
    for (size_t i = 0; i < keyed.size(); ++i)
        files[i] = keyed[i].second;
}

}  // namespace

FileDamage DamageIndex::Of(const ShownFile* file) const
{
    FileDamage damage;
    // A null file or record gives an undamaged default.
    if (!file || !file->record)
        return damage;
    const found_file* record = file->record;
    damage.cut = record->cut;
    if (record->pieces)
        damage.pieces = record->pieces->size();
    if (const find_facts* facts = file->Facts(); facts && facts->decode.damaged()) {
        damage.undecodable = true;
        damage.stops = facts->decode.stops;
        damage.percent = facts->decode.percent;
    }
    // Without ranges, as while the scan runs, unreadable stays 0.
    if (!ranges_ || ranges_->empty())
        return damage;
    auto unreadable_in = [this](uint64_t start, uint64_t length) {
        const uint64_t end = start + length;
        uint64_t unreadable = 0;
        // The first range that ends after the piece starts; the ranges are in order and do not overlap.
        auto range = std::upper_bound(ranges_->begin(), ranges_->end(), start,
                                      [](uint64_t at, const unreadable_range& r) { return at < r.start + r.length; });
        // Each range's overlap is clipped to the piece: a piece at 100–200 and a range at 150–300
        // add min(200,300) − max(100,150) = 50 bytes.
        for (; range != ranges_->end() && range->start < end; ++range)
            unreadable += std::min(end, range->start + range->length) - std::max(start, range->start);
        return unreadable;
    };
    // A file rebuilt from pieces sums the unreadable bytes of each piece; otherwise the record's
    // single extent is measured.
    if (record->pieces) {
        for (const found_piece& piece : *record->pieces)
            damage.unreadable += unreadable_in(piece.offset, piece.length);
    } else {
        damage.unreadable = unreadable_in(record->offset, record->length);
    }
    return damage;
}

wxString DamageText(const FileDamage& damage)
{
    std::vector<wxString> parts;
    // The parts are joined with "; "; an intact file gives an empty text.
    if (damage.unreadable > 0)
        parts.push_back(wxString::Format(_("%s could not be read (zeros in their place)"), FormatSize(damage.unreadable)));
    if (damage.cut)
        parts.push_back(_("cut where another file starts"));
    if (damage.undecodable)
        parts.push_back(wxString::Format(damage.stops ? _("the picture's data stops at %d%%")
                                                : _("the picture's data is corrupt from %d%%"),
                                   damage.percent));
    wxString text;
    for (const wxString& part : parts)
        text += (text.empty() ? wxString() : wxString("; ")) + part;
    return text;
}

wxString StateText(const FileDamage& damage)
{
    // Damage outranks pieces: a damaged file rebuilt from pieces shows only "damaged".
    if (damage.Damaged())
        return _("damaged");
    // A file in one piece shows nothing.
    if (damage.pieces > 1)
        return wxString::Format(wxPLURAL("rebuilt from %lu piece", "rebuilt from %lu pieces", unsigned(damage.pieces)),
                                static_cast<unsigned long>(damage.pieces));
    return wxString();
}

std::string FileDate(const ShownFile* file)
{
    if (!file || !file->record)
        return std::string();
    const find_facts* facts = file->Facts();
    // A date read by the details worker is preferred over the one stored with the record.
    if (facts && facts->details.date)
        return facts->details.date->text();
    // A find of a saved scan comes with the date read when it was saved.
    return file->record->first_date();
}

uint64_t FileDateKey(const ShownFile* file)
{
    if (!file || !file->record)
        return 0;
    const find_facts* facts = file->Facts();
    if (facts && facts->details.date) {
        const calendar_time& t = *facts->details.date;
        // The fields pack into decimal yyyymmddhhmmss, so 2019-12-20 17:08:32 becomes
        // 20191220170832 and numeric order is time order.
        return ((((uint64_t(t.year) * 100 + uint64_t(t.month)) * 100 + uint64_t(t.day)) * 100 + uint64_t(t.hour)) *
                    100 +
                uint64_t(t.minute)) *
                   100 +
               uint64_t(t.second);
    }
    // "2019-12-20 17:08:32", or its day alone: its digits in order.
    const std::string& text = file->record->first_date();
    const uint64_t day = DayNumber(text);
    // 0 stands for "no date": such finds sort last and fail any date filter.
    if (day == 0)
        return 0;
    uint64_t time = 0;
    int digits = 0;
    // The first six digits after the day are read whatever separates them, and missing ones become
    // zeros: a day alone gives 20191220000000.
    for (size_t i = 10; i < text.size() && digits < 6; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            time = time * 10 + uint64_t(text[i] - '0');
            ++digits;
        }
    }
    for (; digits < 6; ++digits)
        time *= 10;
    return day * 1000000 + time;
}

const std::string& FileCamera(const ShownFile* file)
{
    // A null file gets the empty string as well.
    const find_facts* facts = file ? file->Facts() : nullptr;
    return facts ? facts->details.camera : no_text;
}

std::vector<ShownFile*> BuildView(const ShownFolder* folder, const ResultsFilter& filter, SortColumn column,
                                  bool ascending, const DamageIndex& damage)
{
    std::vector<ShownFile*> files;
    if (!folder)
        return files;
    // Reserves for the whole folder; a filter may leave fewer.
    files.reserve(folder->FileCount());
    DayRange days;
    // Either bound turns the day test on; an empty "from" gives DayNumber 0, leaving the bottom
    // open, and an empty "to" leaves the top open.
    if (!filter.date_from.empty() || !filter.date_to.empty()) {
        days.active = true;
        days.from = DayNumber(filter.date_from);
        days.to = filter.date_to.empty() ? UINT64_MAX : DayNumber(filter.date_to);
    }
    // With no active filter Passes is skipped; files without a record are dropped in either case.
    const bool filtering = filter.Active();
    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
        if (file->record && (!filtering || Passes(file, filter, days, damage)))
            files.push_back(file);

    switch (column) {
    case SortColumn::none:
        // With no sort column the folder's own order is kept, reversed when descending.
        if (!ascending)
            std::reverse(files.begin(), files.end());
        break;
    case SortColumn::name:
        SortBy<NameKey>(files, ascending, [](ShownFile* f) { return MakeNameKey(f->record->name); }, NameKeyLess);
        break;
    case SortColumn::size:
        SortBy<uint64_t>(files, ascending, [](ShownFile* f) { return f->Size(); }, std::less<uint64_t>());
        break;
    case SortColumn::date:
        // Finds without a date come last either way round: there is nothing to order them by.
        SortBy<uint64_t>(files, true, FileDateKey, [ascending](uint64_t a, uint64_t b) {
            if (a == 0 || b == 0)
                return a != 0 && b == 0;
            return ascending ? a < b : b < a;
        });
        break;
    case SortColumn::camera:
        // Likewise finds that name no camera.
        SortBy<std::string_view>(
            files, true, [](ShownFile* f) { return std::string_view(FileCamera(f)); },
            [ascending](std::string_view a, std::string_view b) {
                // An empty camera is handled the same way, always after the named ones.
                if (a.empty() || b.empty())
                    return !a.empty() && b.empty();
                return ascending ? a < b : b < a;
            });
        break;
    case SortColumn::state:
        // Damaged first when ascending: those are the ones to look at.
        SortBy<int>(
            files, ascending,
            [&damage](ShownFile* f) {
                FileDamage d = damage.Of(f);
                // The first condition that holds sets the rank: unreadable 0, cut 1, undecodable
                // 2, several pieces 3, intact 4.
                return d.unreadable > 0 ? 0 : d.cut ? 1 : d.undecodable ? 2 : d.pieces > 1 ? 3 : 4;
            },
            std::less<int>());
        break;
    }
    return files;
}
