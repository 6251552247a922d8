# Timing helpers shared by the benchmark scripts (sourced, not run).

calc() { awk "BEGIN { print ($1) }"; }

# Wall-clock seconds of one run of a command.
time_once() {
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    calc "$end - $start"
}

# The best of three runs.
best_of_three() {
    local best="" t
    for _ in 1 2 3; do
        t=$(time_once "$@")
        if [ -z "$best" ] || [ "$(calc "$t < $best")" = 1 ]; then best=$t; fi
    done
    echo "$best"
}

# Processor seconds (user and system, of every thread) of one run of a command.
cpu_once() {
    local TIMEFORMAT='%U %S' spent
    spent=$( { time "$@" > /dev/null 2>&1 || true; } 2>&1 )
    calc "${spent% *} + ${spent#* }"
}

# The least of three runs.
least_cpu_of_three() {
    local least="" t
    for _ in 1 2 3; do
        t=$(cpu_once "$@")
        if [ -z "$least" ] || [ "$(calc "$t < $least")" = 1 ]; then least=$t; fi
    done
    echo "$least"
}
