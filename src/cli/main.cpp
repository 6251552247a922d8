// norvane-carve: the scan and recovery without a window, for experts and scripts.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "cdr/cdr_info_win.h"
#include "cli/cli_options.h"
#include "cli/progress.h"
#include "cli/sources.h"

namespace {

enum exit_status { exit_ok = 0, exit_copy_failed = 1, exit_usage = 2 };

volatile sig_atomic_t g_interrupts = 0;

void on_interrupt(int)
{
    // A second Ctrl-C is for the copying; a third one ends the program.
    g_interrupts = g_interrupts + 1;
    if (g_interrupts >= 2)
        std::signal(SIGINT, SIG_DFL);
}

struct scan_progress {
    progress_line* line = nullptr;
    uint64_t finds = 0;
    uint64_t last_position = 0;
};

int32_t scan_news(uint32_t, uint32_t, uint32_t position_low, uint32_t position_high, found_file* found,
                  void* context)
{
    auto* progress = static_cast<scan_progress*>(context);
    if (found)
        ++progress->finds;
    if (g_interrupts > 0)
        return scan_stop;
    // The engine calls in for every step of its search: only a new position
    // is worth more than this.
    uint64_t position = static_cast<uint64_t>(position_high) << 32 | position_low;
    if (position != progress->last_position && !found) {
        progress->last_position = position;
        progress->line->update(position, progress->finds);
    }
    return 0;
}

sig_atomic_t g_interrupts_before_copy = 0;

int32_t copy_check(uint32_t, uint32_t, uint32_t, uint32_t, found_file*, void*)
{
    return g_interrupts > g_interrupts_before_copy ? scan_stop : 0;
}

struct report_row {
    found_file* found;
    std::string status;
};

std::string error_text(int error)
{
    return std::generic_category().message(error);
}

bool make_folders(const std::string& path, std::string* error)
{
    std::string partial;
    size_t from = 0;
    while (from <= path.size()) {
        size_t slash = path.find('/', from);
        if (slash == std::string::npos)
            slash = path.size();
        partial = path.substr(0, slash);
        from = slash + 1;
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot create " + partial + ": " + error_text(errno);
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

// One line per field; tabs and line ends in texts would break the columns.
std::string field(std::string text)
{
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    }
    return text;
}

bool write_report(const std::string& path, const std::vector<report_row>& rows)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "# folder\tname\toffset\tlength\tstatus\n");
    for (const report_row& row : rows) {
        std::fprintf(out, "%s\t%s\t%llu\t%llu\t%s\n", field(row.found->parent->name).c_str(),
                     field(row.found->name).c_str(), static_cast<unsigned long long>(row.found->offset),
                     static_cast<unsigned long long>(row.found->length), field(row.status).c_str());
    }
    bool written = !std::ferror(out);
    return std::fclose(out) == 0 && written;
}

// The finds of this scan: the type folders it appended after `before`.
std::vector<report_row> collect_finds(device_node* source, device_node* before)
{
    std::vector<report_row> rows;
    for (device_node* folder = before ? before->next : source->first_child; folder; folder = folder->next) {
        for (found_file* found = folder->first_file; found; found = found->next)
            rows.push_back({found, ""});
    }
    return rows;
}

struct copy_counts {
    size_t failed = 0;
    size_t damaged = 0;  // written, with zeros where the source could not be read, or cut short
};

// "ok", or "damaged: " and why: sectors that could not be read, or a find
// cut short where another file starts (its own end was never found).
std::string copy_status(uint64_t unreadable, bool cut)
{
    std::string damage;
    if (unreadable)
        damage = std::to_string(unreadable) + " bytes could not be read (zeros in their place)";
    if (cut)
        damage += std::string(damage.empty() ? "" : "; ") + "cut short where another file starts (its end was not found)";
    return damage.empty() ? "ok" : "damaged: " + damage;
}

// Copies every find.
copy_counts copy_finds(CdrInfoWin* table, std::vector<report_row>& rows, const std::string& output_folder)
{
    g_interrupts_before_copy = g_interrupts;
    const bool terminal = ::isatty(::fileno(stderr)) == 1;
    copy_counts counts;
    size_t& failed = counts.failed;
    size_t index = 0;
    double written_at = steady_seconds();
    std::set<std::string> made;  // type folders already there
    for (report_row& row : rows) {
        ++index;
        if (g_interrupts > g_interrupts_before_copy) {
            row.status = "not copied: interrupted";
            ++failed;
            continue;
        }
        std::string error;
        const std::string folder = output_folder + "/" + row.found->parent->name;
        if (!made.count(folder)) {
            if (!make_folders(folder, &error)) {
                row.status = error;
                ++failed;
                continue;
            }
            made.insert(folder);
        }
        const std::string path = folder + "/" + row.found->name;
        device_node* source = row.found->parent->parent;
        if (table->recover_file(table, row.found, path.c_str(), source->copy_handle, copy_check, nullptr)) {
            row.status = copy_status(recover_last_unreadable(), row.found->cut);
            counts.damaged += row.status != "ok";
        } else {
            row.status = recover_last_error();
            ++failed;
        }
        if (terminal && steady_seconds() - written_at > 0.2) {
            written_at = steady_seconds();
            std::fprintf(stderr, "\rCopying %zu of %zu files\033[K", index, rows.size());
        }
    }
    if (terminal)
        std::fprintf(stderr, "\rCopied %zu files\033[K\n", rows.size() - failed);
    return counts;
}

// The unreadable ranges of the scan, a line each, in bytes on the source.
bool write_unreadable(const std::string& path, const std::vector<unreadable_range>& ranges)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return false;
    std::fprintf(out, "# start\tlength\n");
    for (const unreadable_range& range : ranges)
        std::fprintf(out, "%llu\t%llu\n", static_cast<unsigned long long>(range.start),
                     static_cast<unsigned long long>(range.length));
    bool written = !std::ferror(out);
    return std::fclose(out) == 0 && written;
}

// "128 sectors (64.0 KB) could not be read", or empty when all could.
std::string unreadable_text(const std::vector<unreadable_range>& ranges)
{
    uint64_t bytes = 0;
    for (const unreadable_range& range : ranges)
        bytes += range.length;
    if (bytes == 0)
        return {};
    uint64_t sectors = (bytes + 511) / 512;
    return std::to_string(sectors) + (sectors == 1 ? " sector (" : " sectors (") + format_size_text(bytes) +
           ") could not be read";
}

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "norvane-carve: %s\n\n%s", message.c_str(), cli_usage);
    return exit_usage;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "norvane-carve: %s\n", message.c_str());
    return exit_usage;
}

int run_list()
{
    device_node* root = enumerate_devices();
    if (!root)
        return fail("cannot list the drives: /sys/block cannot be read");
    print_source_tree(stdout, root);
    free_device_tree(root);
    return exit_ok;
}

int run_scan(CdrInfoWin* table, const cli_options& options, device_node* source)
{
    if (source->scan_handle == no_handle)
        return fail(unreadable_source_text(options.source, source->open_error));
    if (folder_on_source_drive(options.output_folder, source))
        return fail(options.output_folder + " lies on the drive being scanned. Choose a folder on another disk, "
                                            "so that recovered files cannot overwrite what is being rescued");
    std::string error;
    if (!make_folders(options.output_folder, &error))
        return fail(error);

    std::signal(SIGINT, on_interrupt);
    progress_line line(stderr, source->start_offset, source->start_offset + source->size);
    scan_progress progress;
    progress.line = &line;
    device_node* before = source->last_child;
    const double started = steady_seconds();
    if (options.types.empty())
        table->scan_partition(table, source, options.mask, scan_news, &progress);
    else
        scan_partition_types(source, options.types, scan_news, &progress);
    line.finish(progress.finds);
    const bool interrupted = g_interrupts > 0;
    const int lost = source->lost_error;
    const std::vector<unreadable_range> unreadable = source->unreadable;
    std::vector<report_row> rows = collect_finds(source, before);
    std::printf("Found %zu files in %.1f s%s\n", rows.size(), steady_seconds() - started,
                interrupted ? " before the scan was interrupted" : "");
    if (lost)
        std::printf("The scan ended early: %s went away (%s); what lies beyond was not searched\n",
                    options.source.c_str(), error_text(lost).c_str());
    if (!unreadable.empty())
        std::printf("%s%s\n", interrupted || lost ? "" : "Scan finished; ", unreadable_text(unreadable).c_str());
    if (interrupted && !options.no_recover && !rows.empty() && !lost)
        std::fprintf(stderr, "Scan interrupted: copying the files found so far (Ctrl-C again stops that)\n");

    copy_counts copies;
    if (options.no_recover || lost) {
        for (report_row& row : rows)
            row.status = lost ? "not copied: the source went away" : "not copied: --no-recover";
    } else {
        const double copy_started = steady_seconds();
        copies = copy_finds(table, rows, options.output_folder);
        std::printf("Copied %zu files in %.2f s, %zu damaged, %zu failed\n", rows.size() - copies.failed,
                    steady_seconds() - copy_started, copies.damaged, copies.failed);
    }

    const std::string report = options.output_folder + "/report.tsv";
    const std::string unreadable_report = options.output_folder + "/unreadable.tsv";
    bool reported = write_report(report, rows);
    if (reported)
        std::printf("Report: %s\n", report.c_str());
    else
        std::fprintf(stderr, "norvane-carve: cannot write %s: %s\n", report.c_str(), error_text(errno).c_str());
    // Written also when empty, so that an earlier run's list cannot pass for this one's.
    if (!write_unreadable(unreadable_report, unreadable)) {
        std::fprintf(stderr, "norvane-carve: cannot write %s: %s\n", unreadable_report.c_str(),
                     error_text(errno).c_str());
        reported = false;
    } else if (!unreadable.empty()) {
        std::printf("Unreadable ranges: %s\n", unreadable_report.c_str());
    }
    const bool whole = !lost && unreadable.empty() && copies.damaged == 0;
    return copies.failed > 0 || interrupted || !reported || !whole ? exit_copy_failed : exit_ok;
}

} // namespace

int main(int argc, char** argv)
{
    cli_options options;
    std::string error;
    if (!parse_cli(argc, argv, &options, &error))
        return usage_error(error);
    if (options.help) {
        std::fputs(cli_usage, stdout);
        return exit_ok;
    }
    if (options.list)
        return run_list();

    chosen_source chosen;
    if (!choose_source(options.source, &chosen, &error))
        return fail(error);
    CdrInfoWin* table = cdr_info_win_new();
    int status = run_scan(table, options, chosen.node);
    cdr_info_win_free(table);
    free_device_tree(chosen.root);
    return status;
}
