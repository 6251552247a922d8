/*
 * Runs the imaging command: it refuses a source with no scan handle or an image that
 * imaging_refusal or the imager rejects, then runs make_disk_image with a callback that redraws
 * the progress line and asks the imager to stop once SIGINT, SIGTERM or SIGHUP has arrived. It
 * then prints the totals and returns 0 for a complete image with nothing unreadable, 2 for a
 * refusal, 128 plus the first signal's number after a signal, or 1 otherwise.
 */
#include "cli/imaging.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "bridge/disk_imager.h"
#include "cli/progress.h"
#include "cli/sources.h"

namespace {

volatile sig_atomic_t g_stop_signal = 0;

void on_stop(int signal_number)
{
    // Only the first signal is kept, so the exit status names it.
    if (g_stop_signal == 0)
        g_stop_signal = signal_number;
}

void catch_stop_signals()
{
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls the signal interrupts resume rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

std::string time_text(double seconds)
{
    if (seconds < 0)
        return "?";
    // Rounds to the nearest second: 3725.6 s becomes 3726, printed as 1:02:06, and 59.4 s gives
    // 0:59.
    unsigned long total = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lu:%02lu", total / 60, total % 60);
    return text;
}

const char* pass_name(int pass)
{
    return pass == 1 ? "copying" : pass == 2 ? "trimming" : "scraping";
}

// The progress line: on a terminal rewritten a few times a second, in a log
// a line every ten seconds.
class imaging_line {
public:
    imaging_line() : terminal_(::isatty(::fileno(stderr)) == 1), written_at_(steady_seconds()) {}

    void update(const imaging_progress& now)
    {
        const double at = steady_seconds();
        // Reports closer together than 0.2 s on a terminal, or 10 s in a log, are dropped; finish
        // writes regardless, so the final figures always appear.
        if (at - written_at_ < (terminal_ ? 0.2 : 10.0))
            return;
        written_at_ = at;
        write(now, false);
    }
    void finish(const imaging_progress& now) { write(now, true); }

private:
    void write(const imaging_progress& now, bool last)
    {
        const uint64_t settled = now.read + now.unreadable;
        // Read and unreadable bytes both count as settled: with size 1000, read 600 and unreadable
        // 50, the line shows 65.0%. A zero size shows 100%.
        const double percent = now.size ? 100.0 * static_cast<double>(settled) / static_cast<double>(now.size) : 100.0;
        char line[200];
        std::snprintf(line, sizeof line, "%s  %5.1f%%  %7.1f MB/s  read %s  unreadable %s  %s left", pass_name(now.pass),
                      percent, now.speed / 1e6, format_size_text(now.read).c_str(),
                      format_size_text(now.unreadable + now.skipped).c_str(), time_text(now.seconds_left).c_str());
        // \r returns to the start of the line and ESC[K clears what a longer earlier line left
        // behind; only the last write ends with a newline.
        if (terminal_)
            std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
        else
            std::fprintf(stderr, "%s\n", line);
        std::fflush(stderr);
    }

    bool terminal_;
    double written_at_;
};

} // namespace

int run_imaging(const cli_options& options, const device_node* source)
{
    enum { ok = 0, incomplete = 1, refused = 2 };
    if (source->scan_handle == no_handle) {
        std::fprintf(stderr, "norvane-carve: %s\n", unreadable_source_text(options.source, source->open_error).c_str());
        return refused;
    }
    const std::string& image = options.output_folder;
    bool resumes = false;
    const std::string refusal = imaging_refusal(source, image, &resumes);
    if (!refusal.empty()) {
        std::fprintf(stderr, "norvane-carve: %s\n", refusal.c_str());
        return refused;
    }
    catch_stop_signals();
    if (resumes)
        std::fprintf(stderr, "Going on with %s where its map says it stopped\n", image.c_str());
    imaging_line line;
    const double started = steady_seconds();
    // Because the signals are caught, returning stop lets the imager end its pass and report its
    // figures.
    imaging_result result = make_disk_image(source, image, [&line](const imaging_progress& now) {
        line.update(now);
        return g_stop_signal ? imaging_reply::stop : imaging_reply::go_on;
    });
    if (result.end == imaging_end::refused) {
        std::fprintf(stderr, "norvane-carve: %s\n", result.reason.c_str());
        return refused;
    }
    line.finish(result.last);

    const imaging_progress& last = result.last;
    std::printf("Image: %s (%s)\nMap: %s\n", image.c_str(), format_size_text(last.size).c_str(),
                image_map_path(image).c_str());
    std::printf("Read %s in %.1f s; %s could not be read%s\n", format_size_text(last.read).c_str(),
                steady_seconds() - started, format_size_text(last.unreadable).c_str(),
                last.unreadable ? " (zeros in the image)" : "");
    if (result.end == imaging_end::complete) {
        std::printf("The image is complete%s\n", last.unreadable ? "; scan it instead of the drive" : "");
    } else {
        // What a later run still has to cover: the bytes never tried plus those skipped.
        const uint64_t left = last.untried + last.skipped;
        std::printf("The imaging stopped: %s; %s not tried yet. The same command goes on from there\n",
                    result.reason.c_str(), format_size_text(left).c_str());
    }
    if (g_stop_signal)
        return 128 + g_stop_signal;
    // An image holding zeros for unreadable sectors counts as incomplete even when imaging ran to
    // its end.
    return result.end == imaging_end::complete && last.unreadable == 0 ? ok : incomplete;
}
