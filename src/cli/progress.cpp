/*
 * Draws the progress of a scan over the byte area from start to end. The constructor records
 * whether the stream is a terminal and raises end to at least start. update keeps the furthest
 * position reached and writes only once the interval since the last write has passed. finish
 * writes unconditionally and ends the line. write derives percent, rate and time left from the
 * area reached and the time elapsed on the steady clock.
 */
#include "cli/progress.h"

#include <algorithm>
#include <ctime>
#include <unistd.h>

namespace {

// A terminal line is redrawn a few times a second; a log gets a line every
// ten seconds.
const double terminal_interval = 0.2;
const double log_interval = 10.0;

void time_text(double seconds, char* text, size_t size)
{
    // Rounds to the nearest second, with zero or negative input giving 0: 3725.4 becomes 3725,
    // shown as "1:02:05", and 125 is shown as "2:05".
    unsigned long total = seconds > 0 ? static_cast<unsigned long>(seconds + 0.5) : 0;
    if (total >= 3600)
        std::snprintf(text, size, "%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, size, "%lu:%02lu", total / 60, total % 60);
}

} // namespace

double steady_seconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

progress_line::progress_line(FILE* out, uint64_t start, uint64_t end)
    : out_(out),
      terminal_(::isatty(::fileno(out)) == 1),
      start_(start),
      end_(std::max(start, end)),
      reached_(start),
      started_at_(steady_seconds()),
      written_at_(started_at_)
{
}

void progress_line::update(uint64_t position, uint64_t finds)
{
    // The last chunk may be read past the end of the area.
    position = std::clamp(position, start_, end_);
    // reached_ only grows, so a repeated or earlier position neither moves the line nor writes it.
    if (position <= reached_)
        return;
    reached_ = position;
    double now = steady_seconds();
    // Only progress that advanced can trigger a write, and at most one write per interval.
    if (now - written_at_ < (terminal_ ? terminal_interval : log_interval))
        return;
    written_at_ = now;
    write(finds, false);
}

void progress_line::finish(uint64_t finds)
{
    write(finds, true);
}

void progress_line::write(uint64_t finds, bool last)
{
    // Floored at a microsecond so the rate never divides by zero right after the start.
    const double elapsed = std::max(steady_seconds() - started_at_, 1e-6);
    const double done = static_cast<double>(reached_ - start_);
    const double total = static_cast<double>(end_ - start_);
    // An empty area (start equal to end) shows as 100%.
    const double percent = total > 0 ? 100.0 * done / total : 100.0;
    const double rate = done / elapsed;
    char left[32];
    // For example, 100 MB done in 10 s gives a rate of 1e7 bytes per second; with 400 MB in total,
    // 30 s are left, shown as "0:30". A rate of zero shows "0:00".
    time_text(rate > 0 ? (total - done) / rate : 0, left, sizeof left);
    char line[160];
    std::snprintf(line, sizeof line, "%5.1f%%  %7.1f MB/s  %llu found  %s left", percent, rate / 1e6,
                  static_cast<unsigned long long>(finds), left);
    // The carriage return goes back to the line start, and ESC[K erases what a longer earlier line
    // left behind; only the last write adds a line end.
    if (terminal_)
        std::fprintf(out_, "\r%s\033[K%s", line, last ? "\n" : "");
    else
        std::fprintf(out_, "%s\n", line);
    std::fflush(out_);
}
