// What the results list shows of a folder when the person sorts or filters
// it: the folder's files that pass the filter, in the chosen order, as one
// array the pages index into. Built once per change of folder, sort or
// filter; a million finds take a fraction of a second.
//
// And what a find's state is: damaged where the scan could not read some of
// its bytes (zeros come in their place when it is copied), cut where
// another file starts inside it, or a photo that does not decode to its end
// (the details worker's check, once it has read the find). A photo rebuilt
// from its pieces is told apart, and damaged only as any other find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <wx/string.h>

#include "platform/sector_salvage.h"

struct ShownFile;
struct ShownFolder;

enum class SortColumn { none, name, size, date, camera, state };

struct FileDamage {
    uint64_t unreadable = 0;  // bytes of the find the scan could not read
    bool cut = false;
    // The photo does not decode to its end: its data stops, or turns to
    // nonsense, at `percent` of the picture.
    bool undecodable = false;
    bool stops = false;
    int percent = 0;
    // Joined from this many pieces of the source (a photo a camera wrote
    // around other files); 0 for a find in one piece. Not damage by itself.
    size_t pieces = 0;
    bool Damaged() const { return unreadable > 0 || cut || undecodable; }
};

// Looks a find's bytes up in the ranges a scan could not read.
class DamageIndex {
public:
    DamageIndex() = default;
    // `ranges` merged and in order, as the scan leaves them; not owned, and
    // read only after the scan has ended. Null: nothing known unreadable.
    explicit DamageIndex(const std::vector<unreadable_range>* ranges) : ranges_(ranges) {}
    FileDamage Of(const ShownFile* file) const;

private:
    const std::vector<unreadable_range>* ranges_ = nullptr;
};

// The reason in words, for the tooltip and the report: "64.0 KB could not be
// read (zeros in their place)", "cut where another file starts", "the
// picture's data stops at 61%", joined; empty for an intact find.
wxString DamageText(const FileDamage& damage);
// What the state column shows: "damaged", else "rebuilt from 3 pieces" for
// a find joined from its pieces, else nothing.
wxString StateText(const FileDamage& damage);

struct ResultsFilter {
    uint64_t min_size = 0;           // bytes; a file smaller is hidden
    std::string date_from;           // "YYYY-MM-DD", inclusive; empty: open
    std::string date_to;             // inclusive; empty: open
    std::string name_text;           // lower case; names that hold it pass
    bool hide_damaged = false;

    bool Active() const
    {
        return min_size > 0 || !date_from.empty() || !date_to.empty() || !name_text.empty() || hide_damaged;
    }
    bool operator==(const ResultsFilter&) const = default;
};

// The date a find was taken or made, as its own bytes tell
// ("2019-12-20 17:08:32"); empty when it has none or its details are not
// read yet.
std::string FileDate(const ShownFile* file);
// That date as one number, 20191220170832; 0 when there is none.
uint64_t FileDateKey(const ShownFile* file);
// "Canon EOS 5D"; empty when the find does not say.
const std::string& FileCamera(const ShownFile* file);

// The files of `folder` that pass `filter`, ordered by `column` (stable:
// files that compare equal keep the folder's order; `none` keeps it
// throughout), reversed when not `ascending`.
std::vector<ShownFile*> BuildView(const ShownFolder* folder, const ResultsFilter& filter, SortColumn column,
                                  bool ascending, const DamageIndex& damage);
