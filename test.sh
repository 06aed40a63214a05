#!/usr/bin/env bash
# Builds the editor with every test and runs them all, stage by stage:
#   ./test.sh                  every stage
#   ./test.sh linux windows    only the stages named (linux, sanitizers, fuzz, bench, windows)
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh

all_stages=(linux sanitizers fuzz bench windows)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    if [[ " ${all_stages[*]} " != *" $stage "* ]]; then
        echo "Unknown stage '$stage'; the stages are: ${all_stages[*]}" >&2
        exit 2
    fi
done
wants() { [[ " ${stages[*]} " == *" $1 "* ]]; }

packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
wants windows && packages+=("${WINDOWS_PACKAGES[@]}")
ensure_packages "${packages[@]}"

jobs=$(nproc)
durations=()
stage_name=
stage_started=0
begin() {
    stage_name=$1
    stage_started=$(date +%s)
    echo "== $2"
}
end() {
    durations+=("$(printf '%-11s %5d s' "$stage_name" $(($(date +%s) - stage_started)))")
    stage_name=
}
deps_pid=
finish() {
    local status=$?
    # Its own process group (setsid), so the compilers it started end with it.
    [ -z "$deps_pid" ] || kill -- "-$deps_pid" 2>/dev/null || true
    [ -z "$stage_name" ] || durations+=("$(printf '%-11s %5d s  (stopped here)' "$stage_name" $(($(date +%s) - stage_started)))")
    if [ ${#durations[@]} -gt 0 ]; then
        echo "== Stage durations"
        printf '   %s\n' "${durations[@]}"
    fi
    exit "$status"
}
trap finish EXIT

# Qt for Windows takes longest and is needed last: it builds at the lowest priority beside the
# Linux stages, on whatever core they leave idle (the fuzzers and most tests use one).
mkdir -p build-logs
if wants windows && [ ${#stages[@]} -gt 1 ]; then
    # setsid gives it a scheduling group of its own, where nice alone would only rank it against
    # itself: the group's own priority is lowered too.
    setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 tools/windows-deps.sh' \
        >build-logs/windows-cache.txt 2>build-logs/windows-deps.log &
    deps_pid=$!
fi

if wants linux; then
    begin linux "Build and test"
    # The benchmarks are built here too: the smoke run below uses this tree instead of a third.
    # Line tables only (-g1): a failure's backtrace still names the lines, at a quarter less
    # compile time than full debug information.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DBUCH_BENCH="$(wants bench && echo ON || echo OFF)" >/dev/null
    cmake --build build -j "$jobs"
    ctest --test-dir build --output-on-failure -j "$jobs"
    end
fi

if wants sanitizers; then
    begin sanitizers "Sanitizers: every test under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
    # -O1 with line tables, as the sanitizers' own documentation advises: reports keep their
    # lines, and the instrumented build takes about 40% less time than at -O2 with -g.
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DBUCH_SANITIZE=ON >/dev/null
    cmake --build build-asan -j "$jobs"
    # Any report ends the test with an error; tools/lsan.supp names the system libraries' own
    # leaks. The tests on the virtual display run alone (tests/CMakeLists.txt): beside another
    # sanitized program their typing races the slowed editor. At most four at a time: a
    # sanitized test near the book's limit takes gigabytes.
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
        ctest --test-dir build-asan --output-on-failure -j "$((jobs < 4 ? jobs : 4))"
    end
fi

if wants fuzz; then
    begin fuzz "Fuzzing: each target for ${BUCH_FUZZ_SECONDS:=60} s from its seed corpus"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DBUCH_TESTS=OFF -DBUCH_FUZZ=ON >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzz_markup fuzz_editor fuzz_import fuzz_recovery fuzz_bookfile fuzz_config
    mkdir -p fuzz-out
    # One fuzzer a core, each for the same time: a machine with two cores takes half as long.
    # At most three at a time, each allowed 4 GB.
    fuzz_one() {
        local target=$1 corpus status=0
        # New inputs go to a scratch copy, so the committed corpus stays as it is.
        corpus=$(mktemp -d)
        cp fuzz/corpus/"$target"/* "$corpus"/
        # Leaks are the sanitizer stage's: Qt's caches grow with each input, so libFuzzer would
        # scan the heap after nearly every one, at nine tenths of the speed.
        LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
            build-fuzz/fuzz/"$target" -max_total_time="$BUCH_FUZZ_SECONDS" -timeout=60 -rss_limit_mb=4096 \
            -max_len=4096 -detect_leaks=0 -print_final_stats=1 -artifact_prefix=fuzz-out/"$target"- "$corpus" \
            >fuzz-out/"$target".log 2>&1 || status=$?
        rm -rf "$corpus"
        return "$status"
    }
    targets=(fuzz_markup fuzz_editor fuzz_import fuzz_recovery fuzz_bookfile fuzz_config)
    failed=()
    at_once=$((jobs < 3 ? jobs : 3))
    for ((first = 0; first < ${#targets[@]}; first += at_once)); do
        batch=("${targets[@]:first:at_once}")
        pids=()
        for target in "${batch[@]}"; do
            fuzz_one "$target" &
            pids+=($!)
        done
        for i in "${!batch[@]}"; do
            wait "${pids[$i]}" || failed+=("${batch[$i]}")
            echo "${batch[$i]}:"
            grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' fuzz-out/"${batch[$i]}".log || true
        done
    done
    for target in "${failed[@]}"; do
        tail -n 60 fuzz-out/"$target".log
        echo "$target failed; the input is in fuzz-out/ (README.md, Fuzzing, says how to replay it)" >&2
    done
    [ ${#failed[@]} -eq 0 ] || exit 1
    end
fi

if wants bench; then
    begin bench "Benchmarks: smoke run (tiny books; checks build and run, never timing)"
    if wants linux; then BUCH_BENCH_BUILD=build bench/run.sh --smoke; else bench/run.sh --smoke; fi
    end
fi

if wants windows; then
    begin windows "Windows: Qt and Hunspell cross-built from Debian's sources (once; then the cache is reused)"
    if [ -n "$deps_pid" ]; then
        status=0
        wait "$deps_pid" || status=$?
        deps_pid=
        if [ "$status" -ne 0 ]; then
            tail -n 80 build-logs/windows-deps.log
            echo "tools/windows-deps.sh failed; its whole log is build-logs/windows-deps.log" >&2
            exit 1
        fi
        BUCH_WINDOWS_CACHE=$(tail -n 1 build-logs/windows-cache.txt)
        grep '^== Windows libraries built' build-logs/windows-deps.log || echo "   (the cache was current)"
    else
        BUCH_WINDOWS_CACHE=$(tools/windows-deps.sh)
    fi
    export BUCH_WINDOWS_CACHE
    echo "== Windows: the editor, its zip and installer, and its tests under Wine"
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j "$jobs"
    cmake --build build-windows --target packages
    ctest --preset windows -j "$jobs"
    end
fi

echo "== All stages passed: ${stages[*]}"
