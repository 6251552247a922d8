// Choosing the extractor for a header hit.
#include "engine/extract.h"

namespace {
// Test or replacement extractor; while it is non-null it takes every hit in dispatch_extract and
// makes has_extractor true for any id.
extractor_override g_override = nullptr;
}

// Passing nullptr restores the per-format switch; the setting is process-wide and lasts until the
// next call.
void set_extractor_override(extractor_override extractor)
{
    g_override = extractor;
}

// Mirrors the cases of the switch in dispatch_extract, so a format added to one list must be added
// to the other.
bool has_extractor(int32_t id)
{
    switch (id) {
    case id_jpg: case id_gif: case id_png: case id_bmp: case id_avi: case id_wav: case id_rif: case id_wmv:
    case id_mov: case id_pnot: case id_mpg: case id_ole: case id_doc: case id_xls: case id_ppt: case id_zip:
    case id_sxw: case id_sxc: case id_sxi: case id_rar: case id_pdf: case id_htm: case id_cpp: case id_exe:
        return true;
    default: return g_override != nullptr;
    }
}

extract_result dispatch_extract(carve_state& state, type_entry& entry, const byte_view& buffer, uint64_t p,
                                uint64_t hit_offset, uint64_t rest, uint64_t position, bool second_chance)
{
    // The renaming writes through the caller's entry and so outlasts this call; xls shares the ole
    // name and wav the rif name.
    if (entry.id == id_ole || entry.id == id_xls)
        entry.name = "ole";
    if (entry.id == id_rif || entry.id == id_wav)
        entry.name = "rif";

    const extract_call call{state, entry, buffer, p, hit_offset, rest, position, second_chance};
    // Cleared before any extractor runs, the override included, so a value left from an earlier
    // hit is not carried into this one.
    state.last_miss = nullptr;
    // Checked after the renaming, so the override sees the same entry names the built-in
    // extractors would.
    if (g_override)
        return g_override(call);
    switch (entry.id) {
    case id_jpg: return extract_jpeg(call);
    case id_gif: return extract_gif(call);
    case id_png: return extract_png(call);
    case id_bmp: return extract_bmp(call);
    case id_avi: return extract_riff(call, "avi");
    case id_wav: return extract_riff(call, "wav");
    case id_rif: return extract_riff(call, "all");
    case id_wmv: return extract_asf(call);
    // Both QuickTime ids share one extractor.
    case id_mov:
    case id_pnot: return extract_mov(call);
    case id_mpg: return extract_mpeg(call);
    case id_ole: return extract_ole(call, "all");
    case id_doc: return extract_ole(call, "doc");
    case id_xls: return extract_ole(call, "xls");
    case id_ppt: return extract_ole(call, "ppt");
    case id_zip: return extract_zip(call, "all");
    case id_sxw: return extract_zip(call, "sxw");
    case id_sxc: return extract_zip(call, "sxc");
    case id_sxi: return extract_zip(call, "sxi");
    case id_rar: return extract_rar(call);
    case id_pdf: return extract_pdf(call);
    case id_htm: return extract_html(call);
    case id_cpp: return extract_source(call);
    case id_exe: return extract_pe(call);
    // Reached only for an id outside the list with no override set; it gives no find and no resume
    // index.
    default: return miss(call, no_resume, "no extractor for this type");
    }
}
