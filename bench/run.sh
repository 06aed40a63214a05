#!/usr/bin/env bash
# Builds the benchmarks in Release, runs them on the offscreen platform and prints each goal
# as a ratio of two figures measured in the same run, with PASS or FAIL.
#
#   bench/run.sh            books of 100 and 100000 paragraphs, 5 interleaved repetitions
#   bench/run.sh --smoke    books of 10 and 100 paragraphs, minimal time: checks only that
#                           the benchmarks build and run (the exit code never depends on timing)
#
# Further arguments go to the benchmark program, e.g. --benchmark_filter=Keystroke or
# --skip-memory. The build directory is build-bench unless BUCH_BENCH_BUILD names another.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev

build=${BUCH_BENCH_BUILD:-build-bench}
args=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
smoke=
if [ "${1:-}" = "--smoke" ]; then
    shift
    smoke=1
    args=(--small=10 --large=100 --benchmark_min_time=0.001)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUCH_BENCH=ON -DBUCH_TESTS=OFF -DBUCH_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_bucheditor bench_memory
QT_QPA_PLATFORM=offscreen "$build/bench/bench_bucheditor" "${args[@]}" "$@"
if [ -n "$smoke" ]; then
    echo "Smoke run on tiny books: it built and ran; its PASS/FAIL column says nothing at these sizes."
fi
