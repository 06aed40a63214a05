#!/usr/bin/env bash
# Runs a Windows QtTest program under Wine and prints its log: tools/wine-test.sh EXE [ARGS].
# QtTest's own output reaches a pipe under Wine only as debugger messages, so the log goes
# through a file. Wine hands no QT_* variable on to Windows programs, so the platform is set
# inside Windows, by a batch file that quotes every argument.
set -uo pipefail
windows_path() { local path; path=$(realpath -m "$1"); echo "Z:${path//\//\\}"; }
# A batch file reads "..." as one argument; inside it only % still means something.
batch_quote() {
    local text=$1
    if [[ $text == *'"'* ]]; then
        echo "wine-test.sh: an argument with a double quote cannot be passed to Windows: $text" >&2
        exit 2
    fi
    printf '"%s"' "${text//%/%%}"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log.txt
command=$(batch_quote "$(windows_path "$1")") || exit 2
shift
command+=" -o $(batch_quote "$(windows_path "$log"),txt")"
for argument in "$@"; do
    quoted=$(batch_quote "$argument") || exit 2
    command+=" $quoted"
done
platform=${QT_QPA_PLATFORM:-offscreen}
printf '@echo off\r\nset "QT_QPA_PLATFORM=%s"\r\n%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$platform" "$command" >"$work/run.cmd"
/usr/lib/wine/wine64 cmd /c "$(windows_path "$work/run.cmd")"
status=$?
# On Windows' own platform the program drew on an X display that ends with this test; so do
# the prefix's Wine processes.
[ "$platform" = offscreen ] || /usr/lib/wine/wineserver -k 2>/dev/null
cat "$log"
exit "$status"
