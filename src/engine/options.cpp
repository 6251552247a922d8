// carve_main: the engine's invocation, its options and its state.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <string>
#include <unistd.h>

#include "cdr/device_node.h"
#include "engine/carve_state.h"

namespace {

const char* const progname = engine_progname;
const char* const line_end = "\r\n";
// Letters followed by a colon (o, b, c, t, s, i, k) take an argument in getopt's `optarg`; the
// rest are flags.
const char* const option_string = "o:b:c:t:s:i:k:hqmQTadvVw";
// join_words cuts the recorded command line to 1023 characters.
const size_t command_line_size = 1024;
// absolute_path gives an empty string for any result of 512 characters or more.
const size_t max_path_size = 512;

// Exits with status 0 after printing to stderr; both -h and a -t name that select_type rejects end
// here.
[[noreturn]] void usage_and_exit()
{
    std::fprintf(stderr, "%s version %s by %s.%s", progname, "1.0.0", "the Norvane developers", line_end);
    std::fprintf(stderr,
                 "%s %s [-v|-V|-h|-T|-Q|-q|-a|-w-d] [-t <type>] [-s <blocks>] [-k <size>] \n\t[-b <size>] [-c "
                 "<file>] [-o <dir>] [-i <file] %s%s",
                 "c:\\>", progname, line_end, line_end);
    std::fprintf(stderr, "-V  - display copyright information and exit%s", line_end);
    std::fprintf(stderr, "-t  - specify file type.  (-t jpeg,pdf ...) %s", line_end);
    std::fprintf(stderr, "-d  - turn on indirect block detection (for UNIX file-systems) %s", line_end);
    std::fprintf(stderr, "-i  - specify input file (default is stdin) %s", line_end);
    std::fprintf(stderr, "-a  - Write all headers, perform no error detection (corrupted files) %s", line_end);
    std::fprintf(stderr, "-w  - Only write the audit file, do not write any detected files to the disk %s",
                 line_end);
    std::fprintf(stderr, "-o  - set output directory (defaults to %s)%s", "output", line_end);
    std::fprintf(stderr, "-c  - set configuration file to use (defaults to %s)%s", "carvex.conf", line_end);
    std::fprintf(stderr, "-q  - enables quick mode. Search are performed on 512 byte boundaries.%s", line_end);
    std::fprintf(stderr, "-Q  - enables quiet mode. Suppress output messages. %s", line_end);
    std::fprintf(stderr, "-v  - verbose mode. Logs all messages to screen%s", line_end);
    std::exit(0);
}

// Exits with status 1 for bad numbers and for options getopt does not accept.
[[noreturn]] void try_help_and_exit()
{
    std::fprintf(stderr, "Try `%s -h` for more information.%s", progname, line_end);
    std::exit(1);
}

} // namespace

// A relative path is joined to the working directory, so "output" run from /data gives
// "/data/output"; the result is empty when getcwd fails or the path is too long.
std::string absolute_path(const char* path)
{
    std::string result;
    if (path[0] == '/') {
        result = path;
    } else {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        result = std::string(cwd) + "/" + path;
    }
    return result.size() < max_path_size ? result : std::string{};
}

namespace {

std::string now_text()
{
    std::time_t now = std::time(nullptr);
    char text[64] = "";
    ::ctime_r(&now, text);
    std::string result = text;
    if (!result.empty() && result.back() == '\n')
        result.pop_back();
    return result;
}

// argv must end with a null pointer; every word, the last included, is followed by a space.
std::string join_words(char** argv)
{
    std::string line;
    for (char** word = argv; *word; ++word) {
        line += *word;
        line += ' ';
    }
    if (line.size() > command_line_size - 1)
        line.resize(command_line_size - 1);
    return line;
}

void select_type_list(carve_state& state, char* list)
{
    char* save = nullptr;
    // strtok_r writes a terminator over each comma, so the -t argument in argv is split in place;
    // empty names between commas are skipped.
    for (char* name = ::strtok_r(list, ",", &save); name; name = ::strtok_r(nullptr, ",", &save)) {
        if (!select_type(name, state))
            usage_and_exit();
    }
}

// A number option that must be positive (a block size of 0 would divide by zero).
int32_t positive_number(const char* text)
{
    // atoi yields 0 for text that is no number, so "abc" is refused like "0".
    int value = std::atoi(text);
    if (value <= 0)
        try_help_and_exit();
    return value;
}

void parse_options(carve_state& state, int argc, char** argv)
{
    optind = 0;  // glibc: start afresh, re-reading POSIXLY_CORRECT
    // With opterr set, getopt prints its own message for an unknown option or a missing argument
    // before try_help_and_exit adds its line.
    opterr = 1;
    int option;
    while ((option = ::getopt(argc, argv, option_string)) != -1) {
        switch (option) {
        case 't': select_type_list(state, optarg); break;
        case 'i':
            state.input_path = optarg;
            state.has_input = true;
            break;
        case 'q': state.mode |= mode_quick; break;
        case 'Q': state.mode |= mode_quiet; break;
        case 'a': state.mode |= mode_write_all; break;
        case 'd': state.mode |= mode_indirect; break;
        case 'v': state.mode |= mode_verbose; break;
        case 'w': state.mode |= mode_audit_only; break;
        case 'm': state.mode |= mode_m; break;
        case 'T': state.time_stamp = 1; break;
        case 'b': state.block_size = positive_number(optarg); break;
        // Unlike -b, -k accepts 0.
        case 'k': {
            int value = std::atoi(optarg);
            if (value < 0)
                try_help_and_exit();
            state.chunk_size = value;
            break;
        }
        // The skip count is taken as atoi gives it, with no check of its sign.
        case 's': state.skip_count = std::atoi(optarg); break;
        case 'c': state.config_path = absolute_path(optarg); break;
        case 'o': {
            std::string path = absolute_path(optarg);
            // When the path cannot be made absolute, -o keeps the text as given, while -c stores
            // the empty result.
            state.output_dir = path.empty() ? std::string(optarg) : path;
            break;
        }
        // usage_and_exit never returns, so no break is needed.
        case 'h': usage_and_exit();
        default: try_help_and_exit();
        }
    }
}

} // namespace

int32_t carve_main(device_node* partition, char** argv, int argc, scan_callback callback, void* context)
{
    carve_state state;
    state.start_time = now_text();
    state.config_path = absolute_path("carvex.conf");
    state.output_dir = absolute_path("output");
    // The defaults are set before parse_options so that options override them, and the command
    // line is joined first because getopt may reorder argv and -t splits its argument in place.
    state.command_line = join_words(argv);

    state.area_length = partition->size;
    state.start_offset = partition->start_offset;
    state.source = partition;
    state.callback = callback;
    state.context = context;

    parse_options(state, argc, argv);
    // Without -t every type is selected.
    if (state.type_count == 0)
        select_type("all", state);

    process_input(state);
    // Bad options end the process inside parse_options, so a return always reports 0.
    return 0;
}
