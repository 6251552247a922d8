// Windows programs and libraries in the PE format (Microsoft's "PE Format"
// document): the file ends where the raw data of its last section ends.
#include "engine/extract.h"

namespace {

const uint64_t max_header_offset = 1000;
const uint64_t coff_header_size = 24;  // "PE\0\0" and the file header
const uint64_t section_entry_size = 40;
const uint64_t min_program_size = 512;
const uint64_t max_program_end = 4194304;

const uint16_t flag_executable = 0x0002;
const uint16_t flag_system = 0x1000;
const uint16_t flag_library = 0x2000;

} // namespace

extract_result extract_pe(const extract_call& call)
{
    const byte_view& buffer = call.buffer;
    const uint64_t p = call.p;
    const uint64_t rest = call.rest;
    bool ok = true;

    if (rest < 100)
        return past_data(call, 100, p + 2, "fewer than 100 bytes after the header");
    const uint64_t e = le16(buffer, p + 60, &ok);
    if (e == 0 || e > max_header_offset)
        return miss(call, p + 60, "PE header offset out of range");
    if (e + coff_header_size > rest)
        return past_data(call, e + coff_header_size, e > rest ? p + 60 : p + e, "PE header past the data");
    if (!bytes_equal(buffer, p + e, "PE"))
        return miss(call, p + e, "no PE signature");

    const uint64_t sections = le16(buffer, p + e + 6, &ok);
    // The section table follows the optional header, whose size differs
    // between 32-bit (224) and 64-bit (240) programs.
    const uint64_t optional_size = le16(buffer, p + e + 20, &ok);
    const uint16_t flags = le16(buffer, p + e + 22, &ok);
    const uint64_t table = e + coff_header_size + optional_size;
    const uint64_t table_end = table + sections * section_entry_size;
    if (table_end > rest)
        return past_data(call, table_end, p + e, "section table past the data");

    const bool library = flags & flag_library;
    if (!library && !(flags & (flag_system | flag_executable)))
        return miss(call, p + e, "neither a program nor a library");

    uint64_t end = 0;
    if (sections > 0) {
        const uint64_t last = p + table_end - section_entry_size;
        end = uint64_t{le32(buffer, last + 20, &ok)} + le32(buffer, last + 16, &ok);
    }
    if (!ok)
        return miss(call, p + e, "header field outside the buffer");
    if (end < min_program_size || end > max_program_end)
        return miss(call, p + table_end + 60, "last section ends outside 512 bytes to 4 MiB");
    if (end > rest) {
        if (wants_second_chance(call, end))
            return miss(call, no_resume, "program runs past the data");
        end = rest;
    }

    type_entry& entry = call.entry;
    if (library)
        entry.name = "dll";
    report_find(entry, call.state, end, call.absolute(p));
    if (library)
        entry.name = "exe";
    return p + end;
}
