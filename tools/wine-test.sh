#!/usr/bin/env bash
# Runs a Windows QtTest program under Wine and prints its log: tools/wine-test.sh EXE [ARGS].
# QtTest's own output reaches a pipe under Wine only as debugger messages, so the log goes
# through a file. Wine hands no QT_* variable on to Windows programs, so the platform is set
# inside Windows.
set -uo pipefail
windows_path() { local path; path=$(realpath -m "$1"); echo "Z:${path//\//\\}"; }
exe=$(windows_path "$1")
shift
log=$(mktemp --suffix=.txt)
trap 'rm -f "$log"' EXIT
/usr/lib/wine/wine64 cmd /c "set QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}&& $exe -o $(windows_path "$log"),txt $*"
status=$?
# On Windows' own platform the program drew on an X display that ends with this test; so do
# the prefix's Wine processes.
[ "${QT_QPA_PLATFORM:-offscreen}" = offscreen ] || /usr/lib/wine/wineserver -k 2>/dev/null
cat "$log"
exit "$status"
