// The file formats the engine knows, one row each.
//
// A row says everything the scan needs to know about a format: what selects
// it, its headers and footer, how large a file may be, the categories it
// belongs to, the extractor that reads its structure and the kinds of file
// that extractor may name. Adding a format is a row in formats.cpp, its
// extractor in the file of its family, and a table of test cases.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

struct extract_call;
struct extract_result;

// Reads the structure of a file whose header was hit (extract.h).
using extractor = extract_result (*)(const extract_call& call);

// Where a file's end comes from.
enum class end_rule {
    // Its own size fields or tables: it holds other files' headers as a
    // matter of course (a PDF its JPEG pictures) and is left as it is.
    fields,
    // A walk through its data or a search for an end marker, which runs on
    // past a fragmented file's data into the files after it: in quick mode
    // its finds are held back and looked inside for another file's start
    // (file_starts.h).
    search,
};

struct file_format {
    std::string_view name;  // the folder of its finds and their extension, unless the extractor names a kind
    std::initializer_list<std::string_view> names;  // the words that select it
    std::string_view header;
    std::initializer_list<std::string_view> alt_headers = {};  // further headers some formats also start with
    // How far into the file the header lies: quick mode compares it that far
    // past each block boundary, and the second-chance read starts that far
    // before the hit (a QuickTime atom type follows its 4-byte size).
    uint64_t header_offset = 0;
    bool case_sensitive = true;
    std::string_view footer = {};
    std::initializer_list<std::string_view> markers = {};  // further patterns its extractor searches for
    // The largest file, and the length of a second-chance read. A row whose
    // extractor walks the source (extract_walk.cpp) finds files of any
    // length: its maximum only bounds a report of every header hit.
    uint64_t max_size = 0;
    uint32_t categories = 0;  // scan_category bits
    extractor extract = nullptr;  // none: hits are only reported when every header is asked for
    end_rule end = end_rule::fields;
    // The kinds its extractor may name a find as, besides `name` (a compound
    // file as doc, xls or ppt). Each is a find's extension.
    std::initializer_list<std::string_view> kinds = {};
    // Reports only the finds its extractor names `name` or one of `kinds`
    // (the doc row among compound files). A row that reports every kind
    // leaves a find to such a row when the scan selected it, so that each
    // file is reported once.
    bool own_kind_only = false;
    // Each find goes in the folder of its kind (a nef in "nef"), not in the
    // row's: one row finds what the user knows as several formats.
    bool kind_folders = false;
    bool text = false;  // its files are text
    // Its header is a line any text may hold (an #include): inside another
    // text's find it does not start a file of its own.
    bool header_is_text_line = false;
};

// Every row, in the order a category scan selects them.
std::span<const file_format> file_formats();
// The row a word selects, or none.
const file_format* format_named(std::string_view word);
