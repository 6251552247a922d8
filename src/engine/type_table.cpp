// The file types the engine knows, and selecting them by name.
#include <initializer_list>
#include <string_view>

#include "cdr/device_node.h"
#include "engine/carve_state.h"

using namespace std::string_view_literals;

type_entry g_types[max_types];

namespace {

struct type_row {
    int32_t id;
    const char* name;
    std::string_view header;
    std::string_view footer;
    std::initializer_list<std::string_view> markers;
    uint64_t max_size;
    bool case_sensitive;
    uint64_t header_offset = 0;
    std::initializer_list<std::string_view> alt_headers = {};
};

const auto ole_header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0\0\0\0\0\0"sv;
const auto zip_header = "PK\x03\x04"sv;
const auto zip_footer = "PK\x05\x06"sv;
const auto riff_header = "RIFF"sv;
const auto pdf_markers = {"/L "sv, "obj"sv, "/Linearized"sv, "/Length"sv};

const type_row row_jpg{id_jpg, "jpg", "\xFF\xD8\xFF"sv, "\xFF\xD9"sv, {}, 20 * mib, true};
// Pictures whose length their own structure gives (a GIF's blocks, a BMP's
// header, a PNG's chunks) may be large: the caps only bound the work on one hit.
const type_row row_gif{id_gif, "gif", "GIF8"sv, "\0;"sv, {"\0\0;"sv}, 32 * mib, true};
const type_row row_bmp{id_bmp, "bmp", "BM"sv, ""sv, {}, 256 * mib, true};
const type_row row_exe{id_exe, "exe", "MZ"sv, ""sv, {}, 1 * mib, true};
const type_row row_elf{id_elf, "elf", "\x7F" "ELF"sv, ""sv, {}, 1 * mib, true};
const type_row row_reg{id_reg, "reg", "regf"sv, ""sv, {}, 2 * mib, true};
// A program stream starts with a pack header, a video elementary stream
// with its sequence header.
const type_row row_mpg{id_mpg, "mpg", "\0\0\x01\xBA"sv, "\0\0\x01\xB9"sv, {"\0\0\x01"sv}, 50 * mib, true, 0,
                       {"\0\0\x01\xB3"sv}};
const type_row row_wmv{id_wmv, "wmv", "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv, "\xA1\xDC\xAB\x8C\x47\xA9"sv, {},
                       20 * mib, true};
const type_row row_avi{id_avi, "avi", riff_header, "INFO"sv, {}, 20 * mib, true};
const type_row row_rif{id_rif, "rif", riff_header, "INFO"sv, {}, 20 * mib, true};
const type_row row_wav{id_wav, "wav", riff_header, "INFO"sv, {}, 20 * mib, true};
// Pages also start with a document type, a byte-order mark or blank lines;
// the extractor checks that "<html" or the document type follows those.
const type_row row_htm{id_htm, "htm", "<html"sv, "</html>"sv, {}, 1 * mib, false, 0,
                       {"<!DOCTYPE html"sv, "\xEF\xBB\xBF"sv, "\n"sv, "\r"sv}};
const type_row row_ole{id_ole, "ole", ole_header, ""sv, {}, 10 * mib, true};
const type_row row_doc{id_doc, "doc", ole_header, ""sv, {}, 20 * mib, true};
const type_row row_xls{id_xls, "xls", ole_header, ""sv, {}, 10 * mib, true};
const type_row row_ppt{id_ppt, "ppt", ole_header, ""sv, {}, 10 * mib, true};
const type_row row_zip{id_zip, "zip", zip_header, zip_footer, {}, 100 * mib, true};
// RAR 4 and RAR 5 archives differ from the signature's seventh byte on.
const type_row row_rar{id_rar, "rar", "Rar!\x1A\x07\0"sv, "\0\0\0\0\0\0\0\0"sv, {}, 100 * mib, true, 0,
                       {"Rar!\x1A\x07\x01\0"sv}};
const type_row row_sxw{id_sxw, "sxw", zip_header, zip_footer, {}, 10 * mib, true};
const type_row row_sxc{id_sxc, "sxc", zip_header, zip_footer, {}, 10 * mib, true};
const type_row row_sxi{id_sxi, "sxi", zip_header, zip_footer, {}, 10 * mib, true};
const type_row row_gz{id_gz, "gz", "\x1F\x8B"sv, "\0\0\0\0"sv, {}, 100 * mib, true};
const type_row row_pdf{id_pdf, "pdf", "%PDF-1."sv, "%%EOF"sv, pdf_markers, 20 * mib, true};
// A QuickTime header is an atom type, 4 bytes into its atom. Movies written
// today start with an "ftyp" atom; cameras and encoders also write the media
// data ("mdat", or a "wide", "free" or "skip" atom before it) first and the
// movie atom last. The mov entry takes all of those.
const type_row row_pnot{id_pnot, "mov", "pnot"sv, ""sv, {}, 40 * mib, true, 4};
const type_row row_mov{id_mov, "mov", "moov"sv, ""sv, {}, 40 * mib, true, 4,
                       {"ftyp"sv, "mdat"sv, "wide"sv, "free"sv, "skip"sv}};
const type_row row_wpd{id_wpd, "wpd", "\xFFWPC"sv, ""sv, {}, 1 * mib, true};
const type_row row_cpp{id_cpp, "cpp", "#include"sv, "char"sv, {"int"sv}, 1 * mib, true};
const type_row row_png{id_png, "png", "\x89PNG\r\n\x1A\n"sv, "IEND"sv, {}, 64 * mib, true};

const uint8_t* bytes_of(std::string_view text)
{
    return reinterpret_cast<const uint8_t*>(text.data());
}

void add_row(carve_state& state, const type_row& row, uint64_t max_size)
{
    int index = add_type(state, row.id, row.name, bytes_of(row.header), bytes_of(row.footer),
                         static_cast<int>(row.header.size()), static_cast<int>(row.footer.size()), max_size,
                         row.case_sensitive);
    if (index < 0)
        return;
    type_entry& entry = g_types[index];
    entry.header_offset = row.header_offset;
    for (std::string_view alt : row.alt_headers) {
        entry.alt_headers.emplace_back();
        set_pattern(entry.alt_headers.back(), bytes_of(alt), static_cast<int>(alt.size()), row.case_sensitive);
    }
    for (std::string_view marker : row.markers)
        add_marker(index, static_cast<int>(marker.size()), bytes_of(marker));
}

void add_row(carve_state& state, const type_row& row)
{
    add_row(state, row, row.max_size);
}

// "all": the engine's own set, which is not the union of the category lists.
void add_all(carve_state& state)
{
    add_row(state, row_jpg);
    add_row(state, row_gif);
    add_row(state, row_bmp);
    add_row(state, row_wmv, 40 * mib);
    add_row(state, row_mov);
    add_row(state, row_rif);
    add_row(state, row_htm);
    add_row(state, row_ole, 5 * mib);
    add_row(state, row_zip);
    add_row(state, row_rar);
    add_row(state, row_exe);
    add_row(state, row_png);
    add_row(state, row_mpg);
    add_row(state, row_pdf, 40 * mib);
}

struct name_rows {
    std::string_view name;
    const type_row* row;  // none: the "all" set
};

// Names are compared exactly and in this order.
const name_rows names[] = {
    {"jpg", &row_jpg}, {"jpeg", &row_jpg}, {"gif", &row_gif}, {"bmp", &row_bmp}, {"exe", &row_exe},
    {"elf", &row_elf}, {"reg", &row_reg}, {"mpg", &row_mpg}, {"mpeg", &row_mpg}, {"wmv", &row_wmv},
    {"avi", &row_avi}, {"rif", &row_rif}, {"wav", &row_wav}, {"html", &row_htm}, {"htm", &row_htm},
    {"ole", &row_ole}, {"office", &row_ole}, {"doc", &row_doc}, {"xls", &row_xls}, {"ppt", &row_ppt},
    {"zip", &row_zip}, {"rar", &row_rar}, {"sxw", &row_sxw}, {"sxc", &row_sxc}, {"sxi", &row_sxi},
    {"gzip", &row_gz}, {"gz", &row_gz}, {"pdf", &row_pdf}, {"vjpeg", &row_pnot}, {"mov", &row_mov},
    {"wpd", &row_wpd}, {"cpp", &row_cpp}, {"png", &row_png}, {"all", nullptr},
};

} // namespace

bool is_type_name(const char* name)
{
    for (const name_rows& entry : names)
        if (entry.name == name)
            return true;
    return false;
}

int32_t select_type(const char* name, carve_state& state)
{
    for (const name_rows& entry : names) {
        if (entry.name != name)
            continue;
        if (entry.row)
            add_row(state, *entry.row);
        else
            add_all(state);
        return 1;
    }
    return 0;
}

int add_type(carve_state& state, int32_t id, const char* name, const uint8_t* header, const uint8_t* footer,
             int header_length, int footer_length, uint64_t max_size, bool case_sensitive)
{
    if (state.type_count >= max_types)
        return -1;  // a full table takes no more types; no selection of the program comes near it
    int index = state.type_count;
    type_entry& entry = g_types[index];
    entry = type_entry{};
    entry.name = name;
    entry.id = id;
    entry.max_size = max_size;
    entry.case_sensitive = case_sensitive;
    set_pattern(entry.header, header, header_length, case_sensitive);
    set_pattern(entry.footer, footer, footer ? footer_length : 0, case_sensitive);
    entry.folder = device_node_new(state.source, name);
    ++state.type_count;
    return index;
}

void add_marker(int index, int length, const uint8_t* bytes)
{
    type_entry& entry = g_types[index];
    if (entry.marker_count >= max_markers)
        return;
    set_pattern(entry.markers[entry.marker_count], bytes, length, true);
    ++entry.marker_count;
}

bool kind_has_own_entry(const carve_state& state, std::string_view kind)
{
    static const struct {
        std::string_view kind;
        int32_t id;
    } own[] = {{"doc", id_doc}, {"xls", id_xls}, {"ppt", id_ppt}, {"sxw", id_sxw}, {"sxc", id_sxc}, {"sxi", id_sxi}};
    for (const auto& entry : own) {
        if (entry.kind != kind)
            continue;
        for (int i = 0; i < state.type_count; ++i)
            if (g_types[i].id == entry.id)
                return true;
    }
    return false;
}
