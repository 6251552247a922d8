/*
 * Turns the words after the program name into a cli_options and decides which combinations may go
 * together; the usage text describing them sits beside the parser. parse_cli makes one pass over
 * argv: flags are set as they come, valued options take their value through option_value either
 * from "--name=VALUE" or from the next word, and every other word is collected as positional. Only
 * after the whole pass does it check which options conflict and give the positionals their roles,
 * SOURCE and OUTDIR or OUTDIR alone depending on the mode. A usage error fills `error` and returns
 * false, leaving `options` partly filled.
 */
#include "cli/cli_options.h"

#include <cstring>
#include <vector>

#include "bridge/bridge.h"

// Every option named here is one that parse_cli recognises; any other word starting with '-' is
// rejected there as an unknown option.
const char* const cli_usage =
    "Usage: norvane-carve --list\n"
    "       norvane-carve [--category all|photo|media|document]... [--types LIST] [--no-recover]\n"
    "                     [--session FILE] [--sector-names] [--no-rebuild] [--no-details] SOURCE OUTDIR\n"
    "       norvane-carve --image SOURCE IMAGEFILE\n"
    "       norvane-carve --from-session FILE [--no-recover] OUTDIR\n"
    "       norvane-carve --resume FILE [--no-recover] OUTDIR\n"
    "\n"
    "Finds lost photos, media files and documents on SOURCE (a disk-image file, a whole drive\n"
    "such as /dev/sdb, or one of its partitions such as /dev/sdb1) and copies every find into\n"
    "OUTDIR/<type>/<name>. A find is named by the date it was taken or made, where it says\n"
    "one (a photo's Exif, a movie's header, a PDF's or an Office document's creation date):\n"
    "\"2019-12-20 17.08.32.jpg\", with that date as its modification time; else by the sector\n"
    "it starts at: \"12345.jpg\". A name already taken there gets a free variant\n"
    "(\"12345 (2).jpg\"), and nothing in OUTDIR is ever replaced but the reports.\n"
    "OUTDIR/report.tsv lists each find: type folder, name, offset, length, and \"ok\",\n"
    "\"damaged\" (written with zeros where SOURCE could not be read, cut short where another\n"
    "file starts inside it or by the end of SOURCE, or a photo whose data does not decode to\n"
    "its end) or why it was not copied, then its date taken and camera; it is written before\n"
    "copying starts, every find \"pending\", and replaced when copying ends.\n"
    "OUTDIR/unreadable.tsv lists the byte ranges of SOURCE that could not be read; the scan\n"
    "goes on past them. A full OUTDIR drive ends the copying. OUTDIR must not lie on the\n"
    "drive being scanned, nor on one whose drive cannot be told. Nothing is ever written to\n"
    "SOURCE.\n"
    "\n"
    "  --list            list the drives, their partitions and whole surfaces, then stop\n"
    "  --category NAME   look for photos, media files, documents, or all of them (the default);\n"
    "                    may be given more than once\n"
    "  --types LIST      look for the engine's own types instead, e.g. jpg,png,pdf,zip\n"
    "  --no-recover      only scan and write the report\n"
    "  --session FILE    save the scan into FILE: SOURCE (and how to tell it again), the types\n"
    "                    looked for, how far the scan got and every find. FILE is kept up to\n"
    "                    date while the scan runs, so that a scan stopped in any way (kill -9\n"
    "                    or a crash too) can go on with --resume\n"
    "  --from-session FILE  copy the finds saved in FILE from their source into OUTDIR without\n"
    "                    scanning again; refused when the source is not there or changed\n"
    "  --resume FILE     go on with the scan saved in FILE from where it stopped, on the same\n"
    "                    source with the same types, keeping FILE up to date; then copy every\n"
    "                    find, those saved and the new ones, into OUTDIR. Refused when the\n"
    "                    source is not there or changed\n"
    "  --sector-names    name every copy by its sector, even where it has a date taken\n"
    "  --no-rebuild      leave photos and films cut in pieces as found (first piece, damaged)\n"
    "                    rather than joining their pieces again from the free clusters\n"
    "  --no-details      read no date taken or camera and decode no photo: the finds' bytes\n"
    "                    are read only to search and copy them, every copy is named by its\n"
    "                    sector and the report says nothing of dates, cameras or whole photos\n"
    "  --image           copy SOURCE into IMAGEFILE instead, for scanning later: readable\n"
    "                    sectors as they are, unreadable ones as zeros, and IMAGEFILE.map\n"
    "                    beside it listing which ranges were read, could not be read or are\n"
    "                    not tried yet. Run it again with the same files to go on where it\n"
    "                    stopped; what the image holds is never read again. IMAGEFILE must\n"
    "                    not lie on the drive being imaged\n"
    "  -h, --help        show this text\n"
    "\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops the scan; the files found so far are still copied.\n"
    "Another one stops the copying: the file being copied is finished or removed, never left\n"
    "half-written, and the report is written.\n"
    "With --image, Ctrl-C stops the imaging with the map written.\n"
    "Exit status: 0 when all of SOURCE was read and every find was copied whole (or the image\n"
    "holds every sector), 1 when parts of SOURCE could not be read, SOURCE went away, a copy\n"
    "failed or was damaged, or the drive of OUTDIR or IMAGEFILE is full, 2 for a usage error,\n"
    "a source that cannot be opened or a refused OUTDIR or IMAGEFILE, 128 + the signal's\n"
    "number (130 for Ctrl-C) when a signal stopped the run.\n";

namespace {

// Maps a --category name to its mask bit; "all" maps to 0, which the mask reads as every category,
// not as none. The match is exact and case-sensitive, and an unknown name returns false with *bit
// untouched.
bool category_bit(const std::string& name, int32_t* bit)
{
    static const struct {
        const char* name;
        int32_t bit;
    } categories[] = {{"all", 0}, {"photo", category_photo}, {"media", category_media},
                      {"document", category_document}};
    for (const auto& category : categories) {
        if (name == category.name) {
            *bit = category.bit;
            return true;
        }
    }
    return false;
}

// "--name VALUE" or "--name=VALUE"; advances `i` past what it took.
bool option_value(const std::string& word, const char* name, int argc, char** argv, int* i, std::string* value,
                  std::string* error)
{
    // With '=', the value is whatever follows it, taken as is even when empty.
    const std::string prefix = std::string(name) + "=";
    // rfind with position 0 only looks for the prefix at the very start, so this is a starts-with
    // test.
    if (word.rfind(prefix, 0) == 0) {
        *value = word.substr(prefix.size());
        return true;
    }
    // Without '=', the value is the next word whatever it looks like: "--session --list" takes
    // "--list" as the file name. On the last word there is no next one, which is a usage error.
    if (*i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return false;
    }
    *value = argv[++*i];
    return true;
}

// Matches the bare name or the name followed by '=', so "--sessions" does not count as
// "--session".
bool is_option(const std::string& word, const char* name)
{
    return word == name || word.rfind(std::string(name) + "=", 0) == 0;
}

} // namespace

bool parse_cli(int argc, char** argv, cli_options* options, std::string* error)
{
    std::vector<std::string> positional;
    // Remembered apart from the mask because "all" contributes bit 0, which an OR cannot record.
    bool all_categories = false;
    // Set by "--"; every word after it is positional, even one starting with '-'.
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        std::string value;
        // Empty words and a lone "-" are positionals too, not options.
        if (options_ended || word.empty() || word[0] != '-' || word == "-") {
            positional.push_back(word);
        } else if (word == "--") {
            options_ended = true;
        } else if (word == "--list") {
            options->list = true;
        } else if (word == "-h" || word == "--help") {
            options->help = true;
        } else if (word == "--no-recover") {
            options->no_recover = true;
        } else if (word == "--sector-names") {
            options->sector_names = true;
        } else if (word == "--no-rebuild") {
            options->no_rebuild = true;
        } else if (word == "--no-details") {
            options->no_details = true;
        } else if (word == "--image") {
            options->image = true;
        } else if (is_option(word, "--session")) {
            // Giving --session, --resume, --from-session or --types twice keeps only the last
            // value.
            if (!option_value(word, "--session", argc, argv, &i, &options->session_file, error))
                return false;
        } else if (is_option(word, "--resume")) {
            if (!option_value(word, "--resume", argc, argv, &i, &options->resume, error))
                return false;
        } else if (is_option(word, "--from-session")) {
            if (!option_value(word, "--from-session", argc, argv, &i, &options->from_session, error))
                return false;
        } else if (is_option(word, "--category")) {
            if (!option_value(word, "--category", argc, argv, &i, &value, error))
                return false;
            int32_t bit = 0;
            // An unknown category fails at once, before any later word is looked at.
            if (!category_bit(value, &bit)) {
                *error = "unknown category \"" + value + "\" (all, photo, media or document)";
                return false;
            }
            options->has_category = true;
            // "--category photo --category media" ORs both bits into the mask; any "all" among
            // them makes the mask 0 after the loop, so "--category photo --category all" means
            // every category.
            all_categories = all_categories || bit == 0;
            options->mask |= bit;
        } else if (is_option(word, "--types")) {
            if (!option_value(word, "--types", argc, argv, &i, &value, error))
                return false;
            // The value is passed whole to unknown_type_name, and any non-empty answer is reported
            // as the unknown type.
            std::string unknown = unknown_type_name(value);
            if (!unknown.empty()) {
                *error = "unknown type \"" + unknown + "\"";
                return false;
            }
            // A value of only commas, such as "," or ",,", names no type, and an empty value that
            // got past the check above fails here as well.
            if (value.find_first_not_of(",") == std::string::npos) {
                *error = "--types needs at least one type name";
                return false;
            }
            options->types = value;
        } else {
            *error = "unknown option " + word;
            return false;
        }
    }
    // Done after the loop so that "all" wins whatever order the categories came in.
    if (all_categories)
        options->mask = 0;
    // Help returns before the conflict and argument-count checks, so "-h" beside otherwise
    // clashing options still shows help; an error met during the word pass has already returned.
    if (options->help)
        return true;
    // Tested through has_category rather than the mask, since "--category all" leaves the mask at
    // 0.
    if (options->has_category && !options->types.empty()) {
        *error = "--category and --types cannot be used together";
        return false;
    }
    // Imaging copies SOURCE and does no scan, so every scan or session option is refused alongside
    // it; --sector-names, --no-rebuild and --no-details are not tested here.
    if (options->image && (options->list || options->has_category || !options->types.empty() || options->no_recover ||
                           !options->session_file.empty() || !options->from_session.empty() ||
                           !options->resume.empty())) {
        *error = "--image takes no --list, --category, --types, --no-recover or session";
        return false;
    }
    if (!options->from_session.empty() || !options->resume.empty()) {
        // Only used in the messages below; when both are given the next check fails before it is
        // used.
        const std::string name = options->resume.empty() ? "--from-session" : "--resume";
        if (!options->from_session.empty() && !options->resume.empty()) {
            *error = "--from-session and --resume cannot be used together";
            return false;
        }
        if (options->list || options->has_category || !options->types.empty() || !options->session_file.empty()) {
            *error = name + " takes no --list, --category, --types or --session: the saved scan had them";
            return false;
        }
        // Exactly one positional, the OUTDIR; the source comes from the saved session, so a second
        // word is refused.
        if (positional.size() != 1) {
            *error = positional.empty() ? "OUTDIR is needed" : name + " takes OUTDIR only, no SOURCE";
            return false;
        }
        options->output_folder = positional[0];
        // The scan that goes on keeps its file up to date, as it was kept.
        options->session_file = options->resume;
        return true;
    }
    if (options->list) {
        // --list ignores SOURCE and OUTDIR, so giving either is an error, while flags such as
        // --no-recover pass silently.
        if (!positional.empty()) {
            *error = "--list takes no SOURCE or OUTDIR";
            return false;
        }
        return true;
    }
    // Here the count is not 2, so ">= 2" means three or more; zero or one gets the message naming
    // what is needed, worded for --image or for a scan.
    if (positional.size() != 2) {
        *error = positional.size() >= 2     ? "too many arguments"
                 : options->image ? "SOURCE and IMAGEFILE are needed"
                                  : "SOURCE and OUTDIR are needed";
        return false;
    }
    options->source = positional[0];
    // With --image the second word is the image file, stored in output_folder as well.
    options->output_folder = positional[1];
    return true;
}
