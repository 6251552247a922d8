// PDF, HTML and C source: real files in small images, across a chunk
// boundary, and hand-made texts for the edges of the rules.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/carve_image.h"
#include "support/corpus.h"
#include "support/extract_probe.h"
#include "support/scan_harness.h"

namespace {

const uint64_t chunk = 4 * 1048576;

std::vector<uint8_t> text(std::string_view s)
{
    return {s.begin(), s.end()};
}

// `s` followed by `filler` up to `size` bytes.
std::vector<uint8_t> padded(std::string_view s, size_t size, char filler = ' ')
{
    std::string bytes(s);
    bytes.resize(size, filler);
    return text(bytes);
}

std::string expected_name(uint64_t offset, const char* extension)
{
    return std::to_string(offset / 512) + "." + extension;
}

} // namespace

// The PDF rules give the whole file (it ends with "%%EOF" and a line feed);
// the HTML rule ends at "</html>" and the line feed after it, and finds the
// page that starts with its document type; the C rule gives the text block,
// here the whole file because a zero byte borders it on both sides, as in a
// file system.
TEST(DocumentExtract, RealFilesAtAlignedOffsets)
{
    REQUIRE_CORPUS();
    struct expectation {
        const char* name;
        uint64_t offset;
        const char* folder;
        const char* extension;
        uint64_t trimmed;  // bytes of the original the rule leaves out at the end
    };
    const expectation table[] = {
        {"Documents/notes.pdf", 3584, "pdf", "pdf", 0},
        {"Documents/page_linearized.pdf", 66048, "pdf", "pdf", 0},
        {"Documents/memo.pdf", 200192, "pdf", "pdf", 0},
        {"Web/page.html", 411136, "htm", "htm", 0},
        {"Web/edge_doctype_page.html", 900096, "htm", "htm", 0},
        {"Source/util.c", 600064, "cpp", "cpp", 0},
        {"Source/lut.c", 700416, "cpp", "cpp", 0},
        {"Source/crc.c", 800256, "cpp", "cpp", 0},
    };
    // The same layout shifted by three sectors moves every find by as much.
    for (uint64_t shift : {uint64_t{0}, uint64_t{1536}}) {
        std::vector<placed_file> files;
        for (const expectation& row : table)
            files.push_back({row.name, row.offset + shift, {}});
        std::vector<uint8_t> image = place_files(files, 1048576, 11);
        for (const placed_file& file : files)
            if (file.name.starts_with("Source/")) {
                image[file.offset - 1] = 0;
                image[file.offset + file.bytes.size()] = 0;
            }

        std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "pdf,htm,cpp"});
        for (size_t i = 0; i < std::size(table); ++i) {
            const expectation& row = table[i];
            SCOPED_TRACE(std::string(row.name) + " shifted by " + std::to_string(shift));
            const carved_file* find = carved_at(finds, row.folder, files[i].offset);
            ASSERT_NE(find, nullptr);
            EXPECT_EQ(find->name, expected_name(files[i].offset, row.extension));
            std::vector<uint8_t> original = files[i].bytes;
            original.resize(original.size() - row.trimmed);
            EXPECT_EQ(slice(image, find->offset, find->length), original);
        }
        EXPECT_EQ(finds.size(), std::size(table));
    }
}

// Documents that cross the 4 MiB chunk boundary get a second chance and are
// found whole; a C text block is cut where the chunk's data ends.
TEST(DocumentExtract, AcrossTheChunkBoundary)
{
    REQUIRE_CORPUS();
    std::vector<placed_file> files = {
        {"Documents/notes.pdf", chunk - 8192, {}},
    };
    std::vector<uint8_t> image = place_files(files, chunk + 65536, 12);
    std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "pdf"});
    ASSERT_EQ(finds.size(), 1u);
    EXPECT_EQ(finds[0].offset, chunk - 8192);
    EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), files[0].bytes);

    for (const char* name : {"Documents/page_linearized.pdf", "Web/page.html"}) {
        SCOPED_TRACE(name);
        std::vector<placed_file> laid = {{name, chunk - 4096, {}}};
        std::vector<uint8_t> bytes = place_files(laid, chunk + 65536, 13);
        std::vector<carved_file> found = scan_image(bytes, {"-q", "-t", "pdf,htm"});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].offset, chunk - 4096);
        EXPECT_EQ(found[0].name, expected_name(chunk - 4096, found[0].folder.c_str()));
        EXPECT_EQ(found[0].length, laid[0].bytes.size());
    }

    std::vector<placed_file> source = {{"Source/lut.c", chunk - 1024, {}}};
    std::vector<uint8_t> cut = place_files(source, chunk + 65536, 14);
    cut[chunk - 1025] = 0;
    std::vector<carved_file> block = scan_image(cut, {"-q", "-t", "cpp"});
    ASSERT_EQ(block.size(), 1u);
    EXPECT_EQ(block[0].offset, chunk - 1024);
    EXPECT_EQ(block[0].length, 1024u);
}

// A real PDF saved in place by an editor: an update of an object, its
// cross-reference section and trailer appended after the first "%%EOF";
// and one whose lines end with CR LF. Each is found whole, also where it
// crosses the chunk's end.
TEST(DocumentExtract, RealPdfsSavedInPlaceOrEndingCrLf)
{
    REQUIRE_CORPUS();
    std::vector<uint8_t> updated = corpus_bytes("Documents/memo.pdf");
    const std::string first_length = std::to_string(updated.size());
    const std::string update = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /Lang (en) >>\nendobj\n"
                               "xref\n0 1\n0000000000 65535 f \n1 1\n" +
                               std::string(10 - first_length.size(), '0') + first_length +
                               " 00000 n \ntrailer\n<< /Size 3 /Root 1 0 R /Prev 0 >>\nstartxref\n" + first_length +
                               "\n%%EOF\n";
    updated.insert(updated.end(), update.begin(), update.end());
    std::vector<uint8_t> crlf = corpus_bytes("Documents/notes.pdf");
    crlf.insert(crlf.end() - 1, '\r');
    for (uint64_t offset : {uint64_t{8192}, chunk - 4096}) {
        for (const std::vector<uint8_t>* file : {&updated, &crlf}) {
            SCOPED_TRACE("at " + std::to_string(offset) + ", " + std::to_string(file->size()) + " bytes");
            std::vector<uint8_t> image = random_bytes(chunk + 262144, 15);
            place(image, offset, *file);
            std::vector<carved_file> finds = scan_image(image, {"-q", "-t", "pdf"});
            ASSERT_EQ(finds.size(), 1u);
            EXPECT_EQ(finds[0].offset, offset);
            EXPECT_EQ(slice(image, finds[0].offset, finds[0].length), *file);
        }
    }
}

namespace {

struct text_case {
    const char* what;
    std::vector<uint8_t> data;
    uint64_t p;
    std::optional<uint64_t> resume;
    std::vector<std::string> finds;  // find_text of each report
    const char* miss;                // the recorded reason, "" for a find
};

// The find of a `type` entry (folder and extension alike) at `offset`.
std::vector<std::string> found(const char* type, uint64_t offset, uint64_t length)
{
    return {find_text(type, expected_name(offset, type), offset, length)};
}

void run_cases(const char* type, const std::vector<text_case>& cases, probe_options options = {})
{
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        extract_probe probe(type);
        probe_result got = probe.run(c.data, c.p, options);
        EXPECT_EQ(got.resume, c.resume);
        EXPECT_EQ(got.finds, c.finds);
        EXPECT_EQ(got.miss, c.miss);
    }
}

std::string pdf_with_end(uint64_t end_at, std::string_view body = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n")
{
    std::string pdf(body);
    pdf.resize(end_at, ' ');
    return pdf + "%%EOF\n";
}

std::string linearized(const char* declared, uint64_t eof_at)
{
    std::string head = "%PDF-1.5\n4 0 obj\n<< /Linearized 1 /L " + std::string(declared) + " /H [ 500 100 ] >>\nendobj\n";
    head.resize(eof_at, ' ');
    return head + "%%EOF\n";
}

} // namespace

TEST(DocumentExtract, PdfRules)
{
    // Saved in place: an update of objects, or of a cross-reference section,
    // and another end marker appended after the first.
    std::string updated = pdf_with_end(700) + pdf_with_end(300, "1 0 obj\n");
    std::string xref_update = pdf_with_end(700) + pdf_with_end(200, "xref\n0 1\n0000000000 65535 f \n");
    std::string blank_before_update = pdf_with_end(700) + "\r\n" + pdf_with_end(300, "12 0 obj\n");
    std::string crlf = pdf_with_end(700);
    crlf.insert(crlf.size() - 1, "\r");
    std::string cr = pdf_with_end(700);
    cr.back() = '\r';
    std::string bare = pdf_with_end(700);
    bare.pop_back();
    std::string unended_update = pdf_with_end(700) + "2 0 obj\n<< >>\nendobj\n";
    std::string ends_at_marker = pdf_with_end(700);
    ends_at_marker.pop_back();
    std::string late_obj = "%PDF-1.4\n" + std::string(120, '%') + "\n1 0 obj\n";
    // An end marker early in a linearized file is not its end.
    std::string early_end = linearized("3000", 2994);
    early_end.replace(1000, 6, "%%EOF\n");
    const std::vector<text_case> cases = {
        {"plain file", padded(pdf_with_end(900), 1500, 'x'), 0, 906, found("pdf", 0, 906), ""},
        {"at a later hit position", padded(std::string(512, '\0') + pdf_with_end(900), 2100), 512, 1418,
         found("pdf", 512, 906), ""},
        {"incremental update of objects", padded(updated, 2000), 0, updated.size(), found("pdf", 0, updated.size()),
         ""},
        {"incremental update of a cross-reference section", padded(xref_update, 2000), 0, xref_update.size(),
         found("pdf", 0, xref_update.size()), ""},
        {"a blank line before the update", padded(blank_before_update, 2000), 0, blank_before_update.size(),
         found("pdf", 0, blank_before_update.size()), ""},
        {"ends with CR LF", padded(crlf, 1500, 'x'), 0, crlf.size(), found("pdf", 0, crlf.size()), ""},
        {"ends with CR", padded(cr, 1500, 'x'), 0, cr.size(), found("pdf", 0, cr.size()), ""},
        {"no line end after the end marker", padded(bare, 1500, 'x'), 0, bare.size(), found("pdf", 0, bare.size()),
         ""},
        {"an update without its end marker: second chance", padded(unended_update, 2000, '\0'), 0, no_resume, {},
         "no end marker after an update"},
        {"the data ends at the end marker: second chance", text(ends_at_marker), 0, no_resume, {},
         "the data ends behind an end marker"},
        {"\"obj\" only after 100 bytes", padded(late_obj + pdf_with_end(800), 1200), 0, 107, {},
         "no \"obj\" in the first 100 bytes"},
        {"fewer than 512 bytes after the header", padded(pdf_with_end(300), 518), 0, no_resume, {},
         "fewer than 512 bytes after the header"},
        {"no end marker", padded("%PDF-1.4\n1 0 obj\n", 3000), 0, no_resume, {}, "no end marker"},
        {"linearized: ends at the declared length", padded(linearized("3000", 2994), 5000), 0, 3000,
         found("pdf", 0, 3000), ""},
        {"linearized: an earlier end marker does not count", padded(early_end, 5000), 0, 3000,
         found("pdf", 0, 3000), ""},
        {"linearized: declared length past the data", padded(linearized("9000", 2994), 5000), 0, no_resume, {},
         "linearized length runs past the data"},
        {"linearized: declared length above the maximum", padded(linearized("30000000", 2994), 5000), 0, 37, {},
         "linearized length above the maximum size"},
        {"linearized: declared length 0", padded(linearized("0", 2994), 5000), 0, 37, {},
         "linearized length is 0"},
        {"linearized: no end marker at the declared length", padded(linearized("4000", 2994), 5000), 0, no_resume,
         {}, "no end marker before the linearized length"},
    };
    run_cases("pdf", cases);
}

TEST(DocumentExtract, PdfSecondChanceKeepsTheRule)
{
    // Where the source ends, an update without its end marker, or an end
    // marker without a line end, is all there is.
    std::string unended_update = pdf_with_end(700) + "2 0 obj\n<< >>\nendobj\n";
    std::string ends_at_marker = pdf_with_end(700);
    ends_at_marker.pop_back();
    for (const auto& [pdf, length] : {std::pair{unended_update, 706}, std::pair{ends_at_marker, 705}}) {
        probe_result got = extract_probe("pdf").run(text(pdf), 0, {.second_chance = true});
        EXPECT_EQ(got.finds, found("pdf", 0, length));
    }

    // The second-chance buffer starts at a hit 4096 bytes into the source.
    const probe_options second_chance{true, 4096, 512};
    extract_probe probe("pdf");
    // The source ends before the declared length.
    probe_result short_source = probe.run(padded(linearized("9000", 2994), 5000), 0, second_chance);
    EXPECT_EQ(short_source.resume, no_resume);
    EXPECT_TRUE(short_source.finds.empty());
    probe_result whole = probe.run(padded(linearized("3000", 2994), 5000), 0, second_chance);
    EXPECT_EQ(whole.resume, 3000u);
    EXPECT_EQ(whole.finds, found("pdf", 4096, 3000));
}

TEST(DocumentExtract, HtmlRules)
{
    const std::string page = "<html>\n<body><p>A page.</p></body>\n</html>\n";
    const std::string windows = "<html>\r\n<body><p>A page.</p></body>\r\n</html>\r\n";
    const std::string doctype = "<!doctype HTML>\n" + page;
    const std::string marked = "\xEF\xBB\xBF<!DOCTYPE html>\r\n" + windows;
    const std::string blank = "\r\n\r\n" + page;
    const std::string no_line_end = "<html><body>x</body></html>";
    // The window leaves out the data's last 5 bytes.
    std::string late_tag = "<html>\n<body>x</body>\n";
    late_tag.resize(64, ' ');
    late_tag += "</html>\n\n\n";
    // A lead away from a block boundary is the end of another text.
    std::string inside = std::string(100, 'x') + blank;
    const std::vector<text_case> cases = {
        {"whole page with the line feed after its closing tag", padded(page, 600, '\0'), 0, page.size(),
         found("htm", 0, page.size()), ""},
        {"CR LF line ends", padded(windows, 600, '\0'), 0, windows.size(), found("htm", 0, windows.size()), ""},
        {"no line end after the closing tag", padded(no_line_end, 600, '\0'), 0, no_line_end.size(),
         found("htm", 0, no_line_end.size()), ""},
        {"tags in capitals", padded("<HTML>\n<BODY>text</BODY>\n</HTML>", 600, '\0'), 0, 32, found("htm", 0, 32),
         ""},
        {"document type first", padded(doctype, 600, '\0'), 0, doctype.size(), found("htm", 0, doctype.size()),
         ""},
        {"byte-order mark and document type", padded(marked, 600, '\0'), 0, marked.size(),
         found("htm", 0, marked.size()), ""},
        {"blank lines before the page", padded(blank, 600, '\0'), 0, blank.size(), found("htm", 0, blank.size()),
         ""},
        {"a blank line and no page", padded("\n\nsome text\n", 600, '\0'), 0, 1, {},
         "no <html or document type after the lead"},
        {"blank lines away from a block boundary", padded(inside, 700, '\0'), 100, 101, {},
         "a lead before the tag away from a block boundary"},
        {"control byte within 16 bytes of the tag", padded("<html>\n\x01<body></body></html>", 600), 0, 21, {},
         "control byte after the tag"},
        {"no closing tag", padded("<html>\n<body>no end</body>\n", 600), 0, no_resume, {}, "no closing tag"},
        {"the data ends inside the tag check", text("<html>\n<body>"), 0, no_resume, {},
         "the data ends inside the tag"},
        {"closing tag in the last bytes of the data", text(late_tag), 0, no_resume, {}, "no closing tag"},
    };
    run_cases("htm", cases);
}

TEST(DocumentExtract, SourceRules)
{
    const std::string program = "#include <stdio.h>\n\nint main(void)\n{\n    puts(\"hi\");\n    return 0;\n}\n";
    const std::string before = "/* A comment block above the includes. */\n";
    std::string after_comment = std::string(500, '\0') + before + program;
    after_comment.push_back('\0');

    std::string windows = program;
    for (size_t at = windows.find('\n'); at != std::string::npos; at = windows.find('\n', at + 2))
        windows.replace(at, 1, "\r\n");

    std::string short_text = "#include <a.h>\nint x;\n";
    short_text.resize(49, ' ');

    const std::vector<text_case> cases = {
        {"whole block, last byte included", text(program + std::string(10, '\0')), 0, program.size() - 1,
         found("cpp", 0, program.size()), ""},
        // The find starts at the first byte of the text block.
        {"block starts before the #include line", text(after_comment), 500 + before.size(),
         500 + before.size() + program.size() - 1, found("cpp", 500, before.size() + program.size()), ""},
        {"49 bytes of text", text(short_text + std::string(10, '\0')), 0, 48, {},
         "text block shorter than 50 bytes"},
        {"no file name after #include", padded("#include          stdio.h\nint main;", 200, '\n'), 0, 8, {},
         "no file name after #include"},
        {"no \"int\" in the block", padded("#include <stdio.h>\nchar c;\nvoid f(void);\n", 100, '\n'), 0,
         no_resume, {}, "no \"int\" in the text block"},
        {"block runs to the end of the data", padded(program, 400, '\n'), 0, 399, found("cpp", 0, 400), ""},
        {"CR LF line ends", text(windows + std::string(10, '\0')), 0, windows.size() - 1,
         found("cpp", 0, windows.size()), ""},
    };
    run_cases("cpp", cases);

    // In quick mode files start on a block boundary: the text before the
    // hit belongs to another file.
    std::string on_block = std::string(400, '\0') + std::string(111, 'x') + "\n" + program + '\0';
    run_cases("cpp", {{"quick mode: the block starts at the hit", text(on_block), 512, 512 + program.size() - 1,
                       found("cpp", 512, program.size()), ""}},
              {.quick = true});
}
