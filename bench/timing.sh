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


# Processor seconds (user and system, of every thread) of one run of a command.
cpu_once() {
    local TIMEFORMAT='%U %S' spent
    spent=$( { time "$@" > /dev/null 2>&1 || true; } 2>&1 )
    calc "${spent% *} + ${spent#* }"
}

# The least of three measures (MEASURE is time_once or cpu_once) of a command.
least_of_three() {
    local measure=$1 least="" t
    shift
    for _ in 1 2 3; do
        t=$("$measure" "$@")
        if [ -z "$least" ] || [ "$(calc "$t < $least")" = 1 ]; then least=$t; fi
    done
    echo "$least"
}

# The best of three runs, in wall-clock or processor seconds.
best_of_three() { least_of_three time_once "$@"; }
least_cpu_of_three() { least_of_three cpu_once "$@"; }
