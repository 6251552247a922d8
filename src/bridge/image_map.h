// What a disk image holds of its source, range by range: read, unreadable,
// passed over and still to be narrowed, or not tried yet. It is kept beside
// the image as a text file, one line per range, so that imaging can stop at
// any point and go on later without reading again what it already has.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum class image_state : char {
    untried = '?',     // not read yet
    skipped = '*',     // the fast pass went past trouble here: not every sector tried yet
    unreadable = '-',  // tried sector by sector, and these sectors failed
    read = '+',        // in the image, as the source holds it
};

struct image_span {
    uint64_t start = 0;   // bytes from the start of the image
    uint64_t length = 0;
    image_state state = image_state::untried;
    bool operator==(const image_span&) const = default;
};

// Ranges covering [0, size) without gaps; neighbours of one state are one range.
class image_map {
public:
    explicit image_map(uint64_t size = 0);

    uint64_t size() const { return size_; }
    void set(uint64_t start, uint64_t length, image_state state);
    std::vector<image_span> spans() const;
    // The first range in `state` that ends after `from`, cut to begin at
    // `from` at the earliest; false when none.
    bool next(image_state state, uint64_t from, image_span* span) const;
    uint64_t bytes(image_state state) const;
    size_t span_count() const { return spans_.size(); }

    // The file's text: `comments` (each line is written after "# "), then a
    // line "start length state" per range, in decimal.
    std::string text(const std::vector<std::string>& comments) const;
    // Reads such a text back; false with `error` (naming the line) when it is
    // not one: the ranges must start at 0 and follow each other without gap.
    static bool parse(const std::string& text, image_map* map, std::string* error);

    // The longest line text() writes for a range, newline included.
    static constexpr size_t longest_line = 20 + 1 + 20 + 1 + 1 + 1;

private:
    struct extent {
        uint64_t end;
        image_state state;
    };
    void split_at(uint64_t at);
    void merge_around(uint64_t at);
    uint64_t& total(image_state state);

    uint64_t size_ = 0;
    std::map<uint64_t, extent> spans_;  // start -> end and state
    uint64_t totals_[4] = {};
};
