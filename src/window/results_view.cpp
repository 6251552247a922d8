#include "window/results_view.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <wx/intl.h>

#include "common/product_info.h"
#include "domain/recovery_controller.h"

namespace {

const std::string no_text;

// Names are mostly a sector number and an extension: "9" before "10".
// Runs of digits compare by value, everything else by character.
bool NaturalLess(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool digit_a = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        bool digit_b = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digit_a && digit_b) {
            size_t end_a = i, end_b = j;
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
            int order = a.substr(start_a, end_a - start_a).compare(b.substr(start_b, end_b - start_b));
            if (order != 0)
                return order < 0;
            i = end_a;
            j = end_b;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

bool ContainsLower(const std::string& text, const std::string& lower_part)
{
    if (lower_part.empty())
        return true;
    auto found = std::search(text.begin(), text.end(), lower_part.begin(), lower_part.end(),
                             [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return found != text.end();
}

bool Passes(const ShownFile* file, const ResultsFilter& filter, const DamageIndex& damage)
{
    if (file->Size() < filter.min_size)
        return false;
    if (!filter.date_from.empty() || !filter.date_to.empty()) {
        const std::string& date = FileDate(file);
        if (date.size() < 10)
            return false;  // asked for a time, a find without a date is none of it
        std::string_view day(date.data(), 10);
        if (!filter.date_from.empty() && day < filter.date_from)
            return false;
        if (!filter.date_to.empty() && day > filter.date_to)
            return false;
    }
    if (!ContainsLower(file->record->name, filter.name_text))
        return false;
    if (filter.hide_damaged && damage.Of(file).Damaged())
        return false;
    return true;
}

// Sorts by a key made once per file, keeping the folder's order among equals.
template <typename Key, typename MakeKey, typename Less>
void SortBy(std::vector<ShownFile*>& files, bool ascending, MakeKey make_key, Less less)
{
    std::vector<std::pair<Key, ShownFile*>> keyed;
    keyed.reserve(files.size());
    for (ShownFile* file : files)
        keyed.emplace_back(make_key(file), file);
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
    if (!file || !file->record)
        return damage;
    damage.cut = file->record->cut;
    if (!ranges_ || ranges_->empty())
        return damage;
    const uint64_t start = file->record->offset;
    const uint64_t end = start + file->record->length;
    // The first range that ends after the find starts; the ranges are in order and do not overlap.
    auto range = std::upper_bound(ranges_->begin(), ranges_->end(), start,
                                  [](uint64_t at, const unreadable_range& r) { return at < r.start + r.length; });
    for (; range != ranges_->end() && range->start < end; ++range)
        damage.unreadable += std::min(end, range->start + range->length) - std::max(start, range->start);
    return damage;
}

wxString DamageText(const FileDamage& damage)
{
    wxString text;
    if (damage.unreadable > 0)
        text = wxString::Format(_("%s could not be read (zeros in their place)"), FormatSize(damage.unreadable));
    if (damage.cut)
        text += (text.empty() ? wxString() : wxString("; ")) + _("cut where another file starts");
    return text;
}

const std::string& FileDate(const ShownFile* file)
{
    return file && file->record ? file->record->first_date() : no_text;
}

std::vector<ShownFile*> BuildView(const ShownFolder* folder, const ResultsFilter& filter, SortColumn column,
                                  bool ascending, const DamageIndex& damage)
{
    std::vector<ShownFile*> files;
    if (!folder)
        return files;
    files.reserve(folder->FileCount());
    const bool filtering = filter.Active();
    for (ShownFile* file = folder->FirstFile(); file; file = file->Next())
        if (file->record && (!filtering || Passes(file, filter, damage)))
            files.push_back(file);

    switch (column) {
    case SortColumn::none:
        if (!ascending)
            std::reverse(files.begin(), files.end());
        break;
    case SortColumn::name:
        SortBy<std::string_view>(files, ascending, [](ShownFile* f) { return std::string_view(f->record->name); },
                                 NaturalLess);
        break;
    case SortColumn::size:
        SortBy<uint64_t>(files, ascending, [](ShownFile* f) { return f->Size(); }, std::less<uint64_t>());
        break;
    case SortColumn::date:
        // Finds without a date come last either way round: there is nothing to order them by.
        SortBy<std::string_view>(
            files, true, [](ShownFile* f) { return std::string_view(FileDate(f)); },
            [ascending](std::string_view a, std::string_view b) {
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
                return d.unreadable > 0 ? 0 : d.cut ? 1 : 2;
            },
            std::less<int>());
        break;
    }
    return files;
}
