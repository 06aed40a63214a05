#!/usr/bin/env bash
# Builds the editor with every test and runs them all.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)

echo "== Build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Sanitizers: every test under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON \
    -DBUCH_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
# Any report ends the test with an error; tools/lsan.supp names the system libraries' own
# leaks. One test at a time: the slower sanitized programs let the real-display typing race.
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
    ctest --test-dir build-asan --output-on-failure

echo "== Fuzzing: each target for ${BUCH_FUZZ_SECONDS:=60} s from its seed corpus"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON \
    -DBUCH_TESTS=OFF -DBUCH_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_markup fuzz_editor fuzz_import fuzz_recovery fuzz_bookfile fuzz_config
mkdir -p fuzz-out
for target in fuzz_markup fuzz_editor fuzz_import fuzz_recovery fuzz_bookfile fuzz_config; do
    # New inputs go to a scratch copy, so the committed corpus stays as it is.
    corpus=$(mktemp -d)
    cp fuzz/corpus/"$target"/* "$corpus"/
    # Leaks are the sanitizer stage's: Qt's caches grow with each input, so libFuzzer would
    # scan the heap after nearly every one, at nine tenths of the speed.
    status=0
    LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
        build-fuzz/fuzz/"$target" -max_total_time="$BUCH_FUZZ_SECONDS" -timeout=60 -rss_limit_mb=4096 \
        -max_len=4096 -detect_leaks=0 -print_final_stats=1 -artifact_prefix=fuzz-out/"$target"- "$corpus" \
        >fuzz-out/"$target".log 2>&1 || status=$?
    rm -rf "$corpus"
    grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' fuzz-out/"$target".log || true
    if [ "$status" -ne 0 ]; then
        tail -n 60 fuzz-out/"$target".log
        echo "$target failed; the input is in fuzz-out/ (README.md, Fuzzing, says how to replay it)" >&2
        exit 1
    fi
done

echo "== Benchmarks: smoke run (tiny books; checks build and run, never timing)"
bench/run.sh --smoke

echo "== Windows: Qt and Hunspell cross-built from Debian's sources (once; then the cache is reused)"
ensure_packages "${WINDOWS_PACKAGES[@]}"
BUCH_WINDOWS_CACHE=$(tools/windows-deps.sh)
export BUCH_WINDOWS_CACHE
echo "== Windows: the editor, its zip and installer, and its tests under Wine"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --build build-windows --target packages
ctest --preset windows -j "$jobs"

echo "== All stages passed: tests, sanitizers, fuzzing, benchmark smoke run, Windows build under Wine"
