// norvane-carve: the scan and recovery without a window, for experts and scripts.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include "bridge/bridge.h"
#include "cli/cli_options.h"
#include "cli/find_checker.h"
#include "cli/imaging.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "bridge/session_keeper.h"
#include "cli/session.h"
#include "cli/sources.h"
#include "inspect/inspect_find.h"
#include "rebuild/rebuild_finds.h"
#include "platform/file_owner.h"

namespace {

enum exit_status { exit_ok = 0, exit_copy_failed = 1, exit_usage = 2, exit_signal_base = 128 };

// SIGINT, SIGTERM and SIGHUP are only counted: the first stops the scan, a
// later one the copying, and whatever comes after, the program still ends
// its way (the copy in hand removed, the report written) rather than in the
// middle of a write.
std::atomic<int> g_interrupts{0};
// Signals sent at once may reach different threads at once: the first
// to arrive is kept by an exchange, not by a test and a store.
std::atomic<int> g_first_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used in signal handlers");

void on_interrupt(int signal_number)
{
    int none = 0;
    g_first_signal.compare_exchange_strong(none, signal_number);
    g_interrupts.fetch_add(1);
}

void catch_interrupts()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    // Each handler runs to its end before another one starts in its thread.
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal_number);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

struct scan_progress {
    progress_line* line = nullptr;
    session_keeper* session = nullptr;  // with --session or --resume
    find_checker* checker = nullptr;
    bool read_details = true;
    uint64_t finds = 0;
    uint64_t last_position = 0;
};

int32_t scan_news(uint32_t, uint32_t, uint32_t position_low, uint32_t position_high, found_file* found,
                  void* context)
{
    auto* progress = static_cast<scan_progress*>(context);
    if (found) {
        ++progress->finds;
        if (progress->session)
            progress->session->found(found);
        if (progress->read_details)
            progress->checker->read_details(found);
    }
    if (g_interrupts > 0)
        return scan_stop;
    // The engine calls in for every step of its search: only a new position
    // is worth more than this.
    uint64_t position = static_cast<uint64_t>(position_high) << 32 | position_low;
    if (position != progress->last_position && !found) {
        progress->last_position = position;
        progress->line->update(position, progress->finds);
        if (progress->session)
            progress->session->reached(position);
    }
    return 0;
}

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
        if (::mkdir(partial.c_str(), 0777) == 0)
            give_to_invoking_user(partial);  // run through sudo: the person's folder
        else if (errno != EEXIST) {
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

// The finds of this scan: the type folders it appended after `before`. Each
// would go into its type folder under its date taken, or its own name.
std::vector<report_row> collect_finds(device_node* source, device_node* before, const find_checker& checker,
                                      bool sector_names)
{
    std::vector<report_row> rows;
    for (device_node* folder = before ? before->next : source->first_child; folder; folder = folder->next) {
        for (found_file* found = folder->first_file; found; found = found->next) {
            report_row row;
            row.found = found;
            row.folder = folder->name;
            row.name = found->name;
            row.status = "pending";
            row.details = checker.details_of(found);
            if (row.details) {
                row.date = row.details->date ? row.details->date->text() : "";
                row.camera = row.details->camera;
                if (!sector_names)
                    row.name = dated_name(row.details->date, found->name);
            }
            rows.push_back(row);
        }
    }
    return rows;
}

// Why a copied photo does not decode to its end ("the picture's data stops
// at 61%"), or empty when it does, is no photo or was not checked.
std::string decode_trouble(const decode_result* result)
{
    return result && result->damaged() ? result->reason : std::string{};
}

struct copy_counts {
    size_t copied = 0;
    size_t failed = 0;
    size_t damaged = 0;        // copied, with zeros where the source could not be read, or cut short
    bool output_full = false;  // the copying ended because the output drive is full
    size_t checked = 0;        // photos decoded and films held against their index
    bool all_checked = true;   // false when a signal stopped the decode checks
    double seconds = 0;        // copying
    double check_seconds = 0;  // waiting for the decode checks after the last copy
};

// The report's word for a copy: "ok", "damaged: " and why (sectors that
// could not be read, a find cut short where another file starts, its own
// end never found, or by the end of the source, a photo that does not
// decode to its end), or "not copied: " and why.
std::string copy_status(const copy_result& result, const std::string& undecodable)
{
    switch (result.outcome) {
    case copy_outcome::copied:
        break;
    case copy_outcome::cancelled:
        return "not copied: interrupted";
    case copy_outcome::output_full:
    case copy_outcome::source_failed:
    case copy_outcome::output_failed:
    case copy_outcome::skipped:
        return "not copied: " + result.reason;
    }
    std::string damage = damage_text(result);
    if (!undecodable.empty())
        damage += std::string(damage.empty() ? "" : "; ") + undecodable;
    return damage.empty() ? "ok" : "damaged: " + damage;
}

// For a find joined from its pieces: "; rebuilt from 3 pieces: 561152+65536,
// 851968+176128, 1171456+74890" (where each lies on the source, and its
// length); empty for a find in one piece.
std::string pieces_text(const found_file* found)
{
    if (!found->pieces)
        return {};
    std::string text = "; rebuilt from " + std::to_string(found->pieces->size()) + " pieces: ";
    for (size_t i = 0; i < found->pieces->size(); ++i) {
        const found_piece& piece = (*found->pieces)[i];
        text += (i ? ", " : "") + std::to_string(piece.offset) + "+" + std::to_string(piece.length);
    }
    return text;
}

std::string last_part(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Copies every find, until the output drive is full or a signal stops it.
// The photos are decoded and the films held against their index once the
// copies are made, on every core, from the source: the copying neither waits
// for a check nor shares the machine with them.
copy_counts copy_all(std::vector<report_row>& rows, const std::string& output_folder, find_checker& checker)
{
    const int interrupts_before = g_interrupts;
    const bool terminal = ::isatty(::fileno(stderr)) == 1;
    double written_at = steady_seconds();
    std::vector<copy_order> orders;
    for (const report_row& row : rows)
        orders.push_back({row.found, row.folder, row.name});
    auto interrupted = [interrupts_before](uint64_t, uint64_t) { return g_interrupts > interrupts_before; };
    auto starting = [&](size_t index) {
        if (terminal && steady_seconds() - written_at > 0.2) {
            written_at = steady_seconds();
            std::fprintf(stderr, "\rCopying %zu of %zu files\033[K", index + 1, rows.size());
        }
    };
    copy_counts counts;
    for (const report_row& row : rows)
        if (find_checker::checkable(row.found, row.details)) {
            checker.check_whole(row.found);
            ++counts.checked;
        }
    const double started = steady_seconds();
    const std::vector<copy_result> results = copy_finds(orders, output_folder, interrupted, starting);
    counts.seconds = steady_seconds() - started;
    if (terminal)
        std::fprintf(stderr, "\rChecking that the photos and films are whole\033[K");
    counts.all_checked = checker.finish([interrupts_before] { return g_interrupts > interrupts_before; });
    counts.check_seconds = steady_seconds() - started - counts.seconds;

    for (size_t i = 0; i < rows.size(); ++i) {
        const copy_result& result = results[i];
        report_row& row = rows[i];
        if (result.copied() && row.details && row.details->date)
            set_file_time(result.path, *row.details->date);
        row.status = copy_status(result, result.copied() ? decode_trouble(checker.verdict_of(row.found)) : std::string{}) +
                     pieces_text(row.found);
        if (result.copied()) {
            row.folder = last_part(result.path.substr(0, result.path.find_last_of('/')));
            row.name = last_part(result.path);
            ++counts.copied;
            counts.damaged += row.status.rfind("damaged", 0) == 0;
        } else {
            ++counts.failed;
            counts.output_full = counts.output_full || result.outcome == copy_outcome::output_full;
        }
    }
    if (terminal)
        std::fprintf(stderr, "\rCopied %zu files\033[K\n", counts.copied);
    return counts;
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

// Refuses an output folder on the drive being scanned, or one whose drive
// cannot be told: recovered files written there could overwrite the very
// files being rescued.
bool output_folder_allowed(const cli_options& options, const device_node* source)
{
    output_folder_check check = check_output_folder(options.output_folder, source);
    if (check.place == folder_place::on_source_drive)
        fail(options.output_folder + " lies on the drive being scanned. Choose a folder on another disk, "
                                     "so that recovered files cannot overwrite what is being rescued");
    else if (check.place == folder_place::unknown)
        fail("cannot tell which drive " + options.output_folder + " lies on (" + check.reason +
             "), so it could be the drive being scanned. Choose a folder on another disk");
    return check.place == folder_place::elsewhere;
}

// `resumed`: the unfinished scan saved in options.resume, which this one
// goes on with.
int run_scan(const cli_options& options, device_node* source, std::optional<scan_session> resumed = std::nullopt)
{
    if (source->scan_handle == no_handle)
        return fail(unreadable_source_text(options.source, source->open_error));
    if (const std::string nothing = nothing_to_search_text(*source); !nothing.empty())
        return fail("cannot read " + options.source + ": " + nothing);
    if (!output_folder_allowed(options, source))
        return exit_usage;
    catch_interrupts();
    std::string error;
    if (!make_folders(options.output_folder, &error))
        return fail(error);

    const uint64_t from = resumed ? resumed->reached : 0;
    progress_line line(stderr, source->start_offset + from, source->start_offset + source->size);
    find_checker checker;
    scan_progress progress;
    progress.line = &line;
    progress.checker = &checker;
    progress.read_details = !options.no_details;
    // A saved scan's finds hang below the source already: nothing is scanned.
    const bool saved_scan = !options.from_session.empty();
    device_node* before = saved_scan ? nullptr : source->last_child;
    std::optional<session_keeper> session;
    if (!options.session_file.empty() && !saved_scan) {
        const std::string types = options.types.empty() ? types_for_categories(options.mask) : options.types;
        session.emplace(options.session_file, source, before, types, resumed ? std::move(*resumed) : scan_session{});
        progress.session = &*session;
        progress.finds = session->earlier().finds.size();
    }
    const double started = steady_seconds();
    if (saved_scan)
        progress.last_position = source->start_offset + source->size;
    else if (resumed && scan_partition_types(source, session->earlier().types, scan_news, &progress, from) != 0)
        return fail(options.resume + " cannot be gone on with: it stopped at " + std::to_string(from) +
                    " bytes, not where a scan can go on from, or names types this program does not know");
    else if (resumed)
        ;
    else if (options.types.empty())
        scan_partition(source, options.mask, scan_news, &progress);
    else
        scan_partition_types(source, options.types, scan_news, &progress);
    if (!saved_scan)
        line.finish(progress.finds);
    const bool interrupted = g_interrupts > 0;
    const int lost = source->lost_error;
    std::vector<unreadable_range> unreadable;
    if (session) {
        // The saved scan's finds come first in their folders, as in a scan that never stopped.
        session->prepend_earlier(source);
        unreadable = session->earlier().unreadable;
    }
    for (const unreadable_range& range : source->unreadable)
        append_range(unreadable, range);
    // What no scan reported here (a saved scan's finds, and those a resumed
    // scan had found before it stopped) is read now.
    checker.finish();
    // A whole scan is saved after the rebuild, with the photos it joined; an
    // unfinished one before it, as found, for the scan that goes on from it
    // to rebuild with all the finds.
    const bool whole_scan = !interrupted && !lost;
    const auto save_session = [&] {
        const std::string session_error = session->finish(whole_scan, lost != 0, source->unreadable);
        if (session_error.empty())
            std::printf("Scan saved: %s\n", options.session_file.c_str());
        else
            std::fprintf(stderr, "norvane-carve: %s\n", session_error.c_str());
    };
    if (session && !whole_scan)
        save_session();
    rebuild_summary rebuilt;
    if (!options.no_rebuild)
        rebuilt = rebuild_cut_finds(source, before ? before->next : nullptr);
    if (session && whole_scan)
        save_session();
    std::vector<found_file*> unread;
    for (device_node* folder = before ? before->next : source->first_child; folder; folder = folder->next)
        for (found_file* found = folder->first_file; found; found = found->next)
            if (!checker.details_of(found) && !options.no_details)
                unread.push_back(found);
    for (found_file* found : unread)
        checker.read_details(found);
    checker.finish();
    std::vector<report_row> rows = collect_finds(source, before, checker, options.sector_names);
    if (saved_scan)
        std::printf("%zu files saved in %s\n", rows.size(), options.from_session.c_str());
    else if (resumed)
        std::printf("Found %zu files, %zu of them in %.1f s from %.1f MiB on%s\n", rows.size(),
                    rows.size() - session->earlier().finds.size(), steady_seconds() - started,
                    static_cast<double>(from) / 1048576.0, interrupted ? " before the scan was interrupted" : "");
    else
        std::printf("Found %zu files in %.1f s%s\n", rows.size(), steady_seconds() - started,
                    interrupted ? " before the scan was interrupted" : "");
    if (rebuilt.cut_photos > 0)
        std::printf("Rebuilt %zu of %zu photos cut in pieces\n", rebuilt.rebuilt, rebuilt.cut_photos);
    if (rebuilt.cut_films > 0)
        std::printf("Rebuilt %zu of %zu films cut in pieces\n", rebuilt.rebuilt_films, rebuilt.cut_films);
    if (lost)
        std::printf("The scan ended early: %s went away (%s); what lies beyond was not searched\n",
                    options.source.c_str(), error_text(lost).c_str());
    const scan_ending ending = interrupted || lost ? scan_ending::stopped : scan_ending::finished;
    if (!unreadable.empty())
        std::printf("%s\n", unreadable_sentence(unreadable, ending).c_str());

    const std::string report = options.output_folder + "/report.tsv";
    const std::string unreadable_report = options.output_folder + "/unreadable.tsv";
    // Written also when empty, so that an earlier run's list cannot pass for this one's.
    bool reported = replace_file(unreadable_report, unreadable_ranges_text(unreadable));
    if (!reported)
        std::fprintf(stderr, "norvane-carve: cannot write %s: %s\n", unreadable_report.c_str(),
                     error_text(errno).c_str());
    else if (!unreadable.empty())
        std::printf("Unreadable ranges: %s\n", unreadable_report.c_str());

    copy_counts copies;
    const bool copying = !options.no_recover && !lost && !rows.empty();
    if (!copying) {
        for (report_row& row : rows)
            row.status = std::string(lost ? "not copied: the source went away" : "not copied: --no-recover") +
                         pieces_text(row.found);
    } else if (!replace_file(report, report_text(rows))) {
        // Copies nobody can tell apart are worth less than none: a run that
        // cannot even write its report does not start copying.
        std::fprintf(stderr, "norvane-carve: cannot write %s: %s; nothing was copied\n", report.c_str(),
                     error_text(errno).c_str());
        return g_first_signal ? exit_signal_base + g_first_signal : exit_copy_failed;
    } else {
        if (interrupted)
            std::fprintf(stderr, "Scan interrupted: copying the files found so far (Ctrl-C again stops that)\n");
        copies = copy_all(rows, options.output_folder, checker);
        std::printf("Copied %zu files in %.2f s, %zu damaged, %zu failed\n", copies.copied, copies.seconds,
                    copies.damaged, copies.failed);
        if (copies.checked > 0)
            std::printf("Checked %zu photos and films: %.2f s after the last copy%s\n", copies.checked,
                        copies.check_seconds,
                        copies.all_checked ? "" : " (a signal stopped the checks: the rest are not checked)");
        if (copies.output_full)
            std::fprintf(stderr,
                         "norvane-carve: the drive of %s is full: %zu of %zu files were copied, the other %zu "
                         "were not\n",
                         options.output_folder.c_str(), copies.copied, rows.size(), rows.size() - copies.copied);
    }

    if (replace_file(report, report_text(rows))) {
        std::printf("Report: %s\n", report.c_str());
    } else {
        std::fprintf(stderr, "norvane-carve: cannot write %s: %s\n", report.c_str(), error_text(errno).c_str());
        if (copying)
            std::fprintf(stderr, "norvane-carve: %s is still the one written before copying: every find in it "
                                 "is \"pending\"; the copies in %s are what was copied\n",
                         report.c_str(), options.output_folder.c_str());
        reported = false;
    }
    if (g_first_signal)
        return exit_signal_base + g_first_signal;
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
    std::optional<scan_session> resumed;
    if (!options.from_session.empty() || !options.resume.empty()) {
        const std::string& file = options.resume.empty() ? options.from_session : options.resume;
        scan_session saved;
        if (!open_session_source(file, &chosen, &saved, &error)) {
            free_device_tree(chosen.root);
            return fail(error);
        }
        options.source = chosen.node->device_path;
        if (!options.resume.empty() && saved.finished) {
            std::printf("%s holds a finished scan: nothing is left to scan\n", file.c_str());
            options.from_session = file;
            options.session_file.clear();
        }
        if (!options.from_session.empty())
            restore_finds(chosen.node, saved.finds);
        else
            resumed = std::move(saved);
    } else if (!choose_source(options.source, &chosen, &error)) {
        return fail(error);
    }
    int status = options.image ? run_imaging(options, chosen.node) : run_scan(options, chosen.node, std::move(resumed));
    free_device_tree(chosen.root);
    return status;
}
