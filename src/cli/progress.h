// The progress line of a scan on standard error: percentage, throughput,
// finds so far and time left. On a terminal one line is rewritten in place;
// otherwise a plain line is written now and then, for logs.
#pragma once

#include <cstdint>
#include <cstdio>

class progress_line {
public:
    progress_line(FILE* out, uint64_t start, uint64_t end);

    // The scan reached `position`; `finds` files were found so far.
    void update(uint64_t position, uint64_t finds);
    // Writes the last state and ends the line.
    void finish(uint64_t finds);

private:
    void write(uint64_t finds, bool last);

    FILE* out_;
    bool terminal_;
    uint64_t start_;
    uint64_t end_;
    uint64_t reached_;
    double started_at_;
    double written_at_;
};

// Seconds on a steady clock.
double steady_seconds();
