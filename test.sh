#!/usr/bin/env bash
# Builds the editor with every test and runs them all, stage by stage:
#   ./test.sh                  every stage
#   ./test.sh linux windows    only the stages named (linux, sanitizers, fuzz, bench, windows)
# A stage that fails does not stop the later ones; only a stage that needs another's build is
# left out when that build failed (the benchmarks' smoke run uses the linux stage's). The end
# lists every failed test of every stage and where its output is, each stage's duration, and
# as the last line "stages: N passed, N failed"; the exit code is non-zero when any failed.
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
# They run in this order whatever the order named, each once.
named=("${stages[@]}")
stages=()
for stage in "${all_stages[@]}"; do
    [[ " ${named[*]} " != *" $stage "* ]] || stages+=("$stage")
done

jobs=$(nproc)
durations=()
passed=()
failures=()
skips=()
stage_name=
stage_started=0
stage_ok=1
begin() {
    stage_name=$1
    stage_started=$(date +%s)
    stage_ok=1
    echo "== $2"
}
# Records why the current stage failed; the stage goes on where it can.
fail() {
    failures+=("$stage_name: $*")
    stage_ok=0
}
end() {
    local result=failed
    if [ "$stage_ok" -eq 1 ]; then
        result=passed
        passed+=("$stage_name")
    fi
    durations+=("$(printf '%-11s %5d s  %s' "$stage_name" $(($(date +%s) - stage_started)) "$result")")
    stage_name=
}
deps_pid=
finish() {
    local status=$?
    # Its own process group (setsid), so the compilers it started end with it.
    [ -z "$deps_pid" ] || kill -- "-$deps_pid" 2>/dev/null || true
    if [ -n "$stage_name" ]; then
        durations+=("$(printf '%-11s %5d s  stopped here' "$stage_name" $(($(date +%s) - stage_started)))")
        failures+=("$stage_name: stopped before it ended (exit code $status)")
    elif [ "$status" -ne 0 ] && [ ${#failures[@]} -eq 0 ]; then
        failures+=("ended with exit code $status before a stage failed (the messages are above)")
    fi
    # Every stage asked for that did not pass counts as failed, also one never reached.
    local failed=$((${#stages[@]} - ${#passed[@]}))
    [ "$failed" -eq 0 ] || [ "$status" -ne 0 ] || status=1
    if [ ${#skips[@]} -gt 0 ]; then
        echo "== Skipped by the test itself (not counted as failed)"
        printf '   %s\n' "${skips[@]}"
    fi
    if [ ${#failures[@]} -gt 0 ]; then
        echo "== Failed"
        printf '   %s\n' "${failures[@]}"
    fi
    if [ ${#durations[@]} -gt 0 ]; then
        echo "== Stage durations"
        printf '   %s\n' "${durations[@]}"
    fi
    echo "stages: ${#passed[@]} passed, $failed failed"
    exit "$status"
}
trap finish EXIT

packages=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
wants windows && packages+=("${WINDOWS_PACKAGES[@]}")
ensure_packages "${packages[@]}"

mkdir -p build-logs
# Runs ctest on BUILD with the arguments given, its output also in build-logs/STAGE-tests.log,
# and names in the closing list each test that failed and each that skipped itself.
run_tests() {
    local build=$1 log=build-logs/$stage_name-tests.log status=0 line failed=() skipped=()
    shift
    ctest "$@" 2>&1 | tee "$log" || status=$?
    mapfile -t skipped < <(sed -n '/^The following tests did not run:/,/^$/s/^[[:space:]]*[0-9][0-9]* - //p' "$log")
    for line in "${skipped[@]}"; do
        skips+=("$stage_name: test $line")
    done
    [ "$status" -ne 0 ] || return 0
    mapfile -t failed < <(sed -n '/^The following tests FAILED:/,/^$/s/^[[:space:]]*[0-9][0-9]* - //p' "$log")
    if [ ${#failed[@]} -eq 0 ]; then
        fail "ctest failed (exit code $status) without naming a test; its output is in $log"
        return 0
    fi
    for line in "${failed[@]}"; do
        fail "test $line"
    done
    fail "the failed tests' output is in $log and $build/Testing/Temporary/LastTest.log"
}
# configure DIR CMAKE-OPTION… and build DIR [BUILD-OPTION…]; each names its failure.
configure() {
    local build=$1
    shift
    cmake -S . -B "$build" -G Ninja "$@" >/dev/null && return 0
    fail "cmake could not configure $build/ (its messages are above)"
    return 1
}
build() {
    local build=$1
    shift
    cmake --build "$build" -j "$jobs" "$@" && return 0
    fail "the build in $build/ failed (the compiler's messages are above)"
    return 1
}

# Qt for Windows takes longest and is needed last: it builds at the lowest priority beside the
# Linux stages, on whatever core they leave idle (the fuzzers and most tests use one).
if wants windows && [ ${#stages[@]} -gt 1 ]; then
    # setsid gives it a scheduling group of its own, where nice alone would only rank it against
    # itself: the group's own priority is lowered too.
    setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec nice -n 19 tools/windows-deps.sh' \
        >build-logs/windows-cache.txt 2>build-logs/windows-deps.log &
    deps_pid=$!
fi

linux_built=0
if wants linux; then
    begin linux "Build and test"
    # The benchmarks are built here too: the smoke run below uses this tree instead of a third.
    # Line tables only (-g1): a failure's backtrace still names the lines, at a quarter less
    # compile time than full debug information.
    if configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DBUCH_BENCH="$(wants bench && echo ON || echo OFF)" && build build; then
        linux_built=1
        run_tests build --test-dir build --output-on-failure -j "$jobs"
    fi
    end
fi

if wants sanitizers; then
    begin sanitizers "Sanitizers: every test under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer"
    # -O1 with line tables, as the sanitizers' own documentation advises: reports keep their
    # lines, and the instrumented build takes about 40% less time than at -O2 with -g.
    if configure build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON -DBUCH_TESTS=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DBUCH_SANITIZE=ON && build build-asan; then
        # Any report ends the test with an error; tools/lsan.supp names the system libraries' own
        # leaks. The tests on the virtual display run alone (tests/CMakeLists.txt): beside another
        # sanitized program their typing races the slowed editor. At most four at a time: a
        # sanitized test near the book's limit takes gigabytes.
        ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0 \
            run_tests build-asan --test-dir build-asan --output-on-failure -j "$((jobs < 4 ? jobs : 4))"
    fi
    end
fi

if wants fuzz; then
    begin fuzz "Fuzzing: each target for ${BUCH_FUZZ_SECONDS:=60} s from its seed corpus"
    targets=(fuzz_markup fuzz_editor fuzz_import fuzz_recovery fuzz_bookfile fuzz_config)
    if CC=clang CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
        -DBUCH_TESTS=OFF -DBUCH_FUZZ=ON && build build-fuzz --target "${targets[@]}"; then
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
        failed_targets=()
        at_once=$((jobs < 3 ? jobs : 3))
        for ((first = 0; first < ${#targets[@]}; first += at_once)); do
            batch=("${targets[@]:first:at_once}")
            pids=()
            for target in "${batch[@]}"; do
                fuzz_one "$target" &
                pids+=($!)
            done
            for i in "${!batch[@]}"; do
                wait "${pids[$i]}" || failed_targets+=("${batch[$i]}")
                echo "${batch[$i]}:"
                grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' fuzz-out/"${batch[$i]}".log || true
            done
        done
        for target in "${failed_targets[@]}"; do
            tail -n 60 fuzz-out/"$target".log || true
            fail "$target failed; its log is fuzz-out/$target.log, the input it stopped on fuzz-out/$target-* (docs/fuzzing.md says how to replay it)"
        done
    fi
    end
fi

if wants bench; then
    begin bench "Benchmarks: smoke run (tiny books; checks build and run, never timing)"
    if wants linux && [ "$linux_built" -eq 0 ]; then
        fail "not run: it uses the linux stage's build, which failed"
    else
        smoke_build=()
        wants linux && smoke_build=(BUCH_BENCH_BUILD=build)
        if ! env "${smoke_build[@]}" bench/run.sh --smoke 2>&1 | tee build-logs/bench.log; then
            fail "bench/run.sh --smoke failed; its output is in build-logs/bench.log"
        fi
    fi
    end
fi

if wants windows; then
    begin windows "Windows: Qt and Hunspell cross-built from Debian's sources (once; then the cache is reused)"
    deps_ok=1
    deps_log="build-logs/windows-deps.log"
    if [ -n "$deps_pid" ]; then
        status=0
        wait "$deps_pid" || status=$?
        deps_pid=
        if [ "$status" -ne 0 ]; then
            tail -n 80 build-logs/windows-deps.log
            deps_ok=0
        else
            BUCH_WINDOWS_CACHE=$(tail -n 1 build-logs/windows-cache.txt)
            grep '^== Windows libraries built' build-logs/windows-deps.log || echo "   (the cache was current)"
        fi
    elif ! BUCH_WINDOWS_CACHE=$(tools/windows-deps.sh); then
        deps_ok=0
        deps_log="the messages above"
    fi
    if [ "$deps_ok" -eq 0 ]; then
        fail "tools/windows-deps.sh failed; its whole log is $deps_log"
    else
        export BUCH_WINDOWS_CACHE
        echo "== Windows: the editor, its zip and installer, and its tests under Wine"
        if ! cmake --preset windows >/dev/null; then
            fail "cmake --preset windows could not configure build-windows/ (its messages are above)"
        elif ! cmake --build --preset windows -j "$jobs"; then
            fail "the build in build-windows/ failed (the compiler's messages are above)"
        else
            # The package checks fail without the packages; the other tests still run.
            cmake --build build-windows --target packages ||
                fail "the zip and installer were not made (build-windows/, target packages; the messages are above)"
            run_tests build-windows --preset windows -j "$jobs"
        fi
    fi
    end
fi
