#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them on the offscreen platform and prints each goal
# as a ratio of two figures measured in the same run, with PASS or FAIL.
#
#   bench/run.sh            books of 100 and 100000 paragraphs, 5 interleaved repetitions,
#                           then the start-up table (below)
#   bench/run.sh --smoke    books of 10 and 100 paragraphs, minimal time, one counted step: checks
#                           only that the benchmarks build and run (the exit code never depends
#                           on timing or counts)
#   bench/run.sh --instructions
#                           the rows of a few milliseconds or less (keystrokes, commands, find
#                           next, one copy's GUI share) on books of 100 and 100000 paragraphs,
#                           each step's instructions counted under callgrind (3 steps, median);
#                           these rows are decided by the counts, the others by time
#   bench/run.sh --startup  only the start-up table: the real program and a bare window with
#                           the same widgets started in turn on a virtual X display (Xvfb, or
#                           the display named by BUCH_BENCH_DISPLAY), 15 starts each, and a
#                           book of 100000 paragraphs named at start, restored at start and
#                           opened from the menu; then the window's longest pause (5 starts
#                           each) while a book near the pane's line limit, 125000 paragraphs,
#                           is named at start, restored at start and imported with Ctrl+I
#                           (bench/startup.cpp)
#
# Further arguments go to the benchmark program, e.g. --benchmark_filter=Keystroke or
# --skip-memory. The build directory is build-bench unless BUCH_BENCH_BUILD names another.
# Timings are meant for a Release tree; a smoke run may use any tree with the benchmarks in it.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev

build=${BUCH_BENCH_BUILD:-build-bench}
args=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
startup_args=(--starts 15 --paragraphs 100000 --stall-starts 5 --stall-paragraphs 125000)
count_args=(--steps=3)
smoke=
only_startup=
only_instructions=
if [ "${1:-}" = "--smoke" ]; then
    shift
    smoke=1
    args=(--small=10 --large=100 --benchmark_min_time=0.001)
    count_args=(--small=10 --large=100 --steps=1)
    startup_args=(--starts 1 --paragraphs 100 --stall-starts 1 --stall-paragraphs 100)
elif [ "${1:-}" = "--startup" ]; then
    shift
    only_startup=1
elif [ "${1:-}" = "--instructions" ]; then
    shift
    only_instructions=1
fi

# Instructions are counted under callgrind, with instrumentation and collection off except
# around each counted step; the dumps stay in $build/instructions for callgrind_annotate.
instruction_table() {
    ensure_packages valgrind
    local dumps=$build/instructions
    rm -rf "$dumps"
    mkdir -p "$dumps"
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no \
        --callgrind-out-file="$dumps/callgrind.out" -q \
        "$build/bench/bench_bucheditor" --instructions="$dumps" "${count_args[@]}" "$@"
}

# Start-up is timed on a real X server, each program started afresh.
startup_table() {
    ensure_packages xvfb xdotool xclip
    local display=${BUCH_BENCH_DISPLAY:-} xvfb= status=0
    if [ -z "$display" ]; then
        local number
        number=$(mktemp)
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$number" 2>/dev/null &
        xvfb=$!
        for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
        display=:$(cat "$number")
        rm -f "$number"
    fi
    DISPLAY=$display QT_QPA_PLATFORM=offscreen "$build/bench/bench_startup" "$build/ui/tessaryn-bucheditor" \
        "$build/bench/bench_bare_window" "${startup_args[@]}" || status=$?
    [ -z "$xvfb" ] || kill "$xvfb"
    return "$status"
}

# A tree configured with the benchmarks already (./test.sh's own, for the smoke run) is used as it
# is, so CI compiles the program once; every other run gets its own Release tree.
if ! grep -qs '^BUCH_BENCH:BOOL=ON$' "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUCH_BENCH=ON -DBUCH_TESTS=OFF -DBUCH_WERROR=ON >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target bench_bucheditor bench_memory bench_startup bench_bare_window tessaryn-bucheditor
if [ -n "$only_startup" ]; then
    startup_table
    exit
fi
if [ -n "$only_instructions" ]; then
    instruction_table "$@"
    exit
fi
QT_QPA_PLATFORM=offscreen "$build/bench/bench_bucheditor" "${args[@]}" "$@"
if [ -n "$smoke" ]; then
    instruction_table
    # On tiny books a missed goal (1) says nothing, a longest pause included, nor does a menu
    # opening or an import whose keys a busy machine lost (3); wrong use (2), a start without its
    # marks or one that never settled (4) or a crash fails the smoke run.
    startup_table || { status=$?; [ "$status" -eq 1 ] || [ "$status" -eq 3 ]; }
    echo "Smoke run on tiny books: it built and ran; its PASS/FAIL column says nothing at these sizes."
else
    startup_table
fi
