// Windows programs and libraries in the PE format (Microsoft's "PE Format"
// document): the file ends where the last of its parts ends: the raw data of
// its last section, the certificate table of a signed program, or the COFF
// symbol table and the string table after it.
#include "engine/extract.h"

namespace {

const uint64_t max_header_offset = 1000;
const uint64_t coff_header_size = 24;  // "PE\0\0" and the file header
const uint64_t section_entry_size = 40;
const uint64_t min_program_size = 512;
const uint64_t max_program_end = 4194304;

const uint16_t magic_pe32 = 0x10B;
const uint16_t magic_pe32_plus = 0x20B;
const uint64_t certificate_directory = 4;  // the security entry of the data directories
const uint64_t directory_entry_size = 8;
const uint64_t certificate_header_size = 8;
const uint64_t symbol_size = 18;
const uint64_t string_table_size_field = 4;

const uint16_t flag_executable = 0x0002;
const uint16_t flag_system = 0x1000;
const uint16_t flag_library = 0x2000;

// Where a part after the sections lies, in bytes from the file's start.
struct part_place {
    uint64_t offset = 0;
    uint64_t size = 0;  // 0: the headers name no such part
};

// The certificate table, which the security data directory places by file
// offset (not by address, as the other directories do).
part_place certificate_table(const byte_view& buffer, uint64_t optional, uint64_t optional_size)
{
    bool ok = true;
    const uint16_t magic = le16(buffer, optional, &ok);
    const uint64_t count_at = magic == magic_pe32 ? 92 : magic == magic_pe32_plus ? 108 : 0;
    const uint64_t entry = count_at + 4 + certificate_directory * directory_entry_size;
    if (count_at == 0 || entry + directory_entry_size > optional_size ||
        le32(buffer, optional + count_at, &ok) <= certificate_directory)
        return {};
    part_place table{le32(buffer, optional + entry, &ok), le32(buffer, optional + entry + 4, &ok)};
    return ok && table.offset != 0 && table.size >= certificate_header_size ? table : part_place{};
}

// A certificate table opens with its first entry's header: the entry's
// length (at most the table's), revision 1.0 or 2.0, and a type from 1 to 4.
bool certificate_header_valid(const byte_view& buffer, uint64_t at, uint64_t table_size)
{
    bool ok = true;
    const uint64_t length = le32(buffer, at, &ok);
    const uint16_t revision = le16(buffer, at + 4, &ok);
    const uint16_t type = le16(buffer, at + 6, &ok);
    return ok && length >= certificate_header_size && length <= table_size &&
           (revision == 0x0100 || revision == 0x0200) && type >= 1 && type <= 4;
}

// The first byte of the string table, which directly follows the COFF
// symbol table and opens with its own size; none when there are no symbols.
std::optional<uint64_t> string_table(const byte_view& buffer, uint64_t coff)
{
    bool ok = true;
    const uint64_t symbols = le32(buffer, coff + 8, &ok);
    const uint64_t count = le32(buffer, coff + 12, &ok);
    if (!ok || symbols == 0 || count == 0)
        return std::nullopt;
    return symbols + count * symbol_size;
}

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

    // A signature, or symbols a cross compiler left in, lie after the
    // sections and belong to the file, as far as the type's cap reaches.
    // Each is taken only when its own header is in the data and sound.
    const part_place certificates = certificate_table(buffer, p + e + coff_header_size, optional_size);
    const uint64_t certificates_end = certificates.offset + certificates.size;
    if (certificates.size > 0 && certificates_end > end && certificates_end <= max_program_end) {
        if (certificates.offset + certificate_header_size <= rest) {
            if (certificate_header_valid(buffer, p + certificates.offset, certificates.size))
                end = certificates_end;
        } else if (wants_second_chance(call, certificates_end)) {
            return miss(call, no_resume, "certificate table past the data");
        }
    }
    const std::optional<uint64_t> strings = string_table(buffer, p + e + 4);
    if (strings && *strings + string_table_size_field <= max_program_end) {
        if (*strings + string_table_size_field <= rest) {
            const uint64_t strings_end = *strings + le32(buffer, p + *strings, &ok);
            if (ok && strings_end >= *strings + string_table_size_field && strings_end > end &&
                strings_end <= max_program_end)
                end = strings_end;
        } else if (wants_second_chance(call, *strings + string_table_size_field)) {
            return miss(call, no_resume, "string table past the data");
        }
    }

    if (end > rest) {
        if (wants_second_chance(call, end))
            return miss(call, no_resume, "program runs past the data");
        end = rest;
    }

    return found(p, end, p + end, library ? "dll" : "");
}
