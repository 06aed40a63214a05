#!/usr/bin/env bash
# The Windows program under Wine on the X display in $DISPLAY: types a paragraph as a person
# would, formats it from the toolbar (centred, second book font, red), presses Ctrl+E and reads
# the export from the X clipboard, which Wine fills from the Windows clipboard. Then it kills
# the program, starts it again and expects the same export from the recovery copy.
#   windows-type-and-export.sh EXE        (WINEPREFIX names the Wine prefix)
set -euo pipefail
. "$(dirname "$0")/clipboard.sh"
exe=$1
wine=/usr/lib/wine/wine64
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# No book of an earlier run: the recovery copies live in the Wine user's AppData.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/tessaryn-bucheditor

start_editor() {
    "$wine" "$exe" &
    pid=$!
    window=
    for _ in $(seq 150); do
        window=$(xdotool search --onlyvisible --name 'Tessaryn Bucheditor$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "the editor's window never appeared" >&2; exit 1; }
    # No window manager runs: the window gets the keyboard from xdotool.
    xdotool windowfocus --sync "$window"
}
start_editor
wait_until_exporting
xdotool key ctrl+b
sleep 0.5

eval "$(xdotool getwindowgeometry --shell "$window")"
# Toolbar buttons by their centres, in the row below the menu bar.
row=$((Y + 32))
click() { xdotool mousemove "$((X + $1))" "$row" click 1; sleep 0.5; }
xdotool type --delay 40 'Es war einmal ein König. <b> & "Ende"'
click 42
click 134
click 249
xdotool key r
sleep 0.5
xdotool key ctrl+e

# Wine hands text to X with LF line ends; the program's own clipboard text has CR LF (the
# tests under Wine check that).
printf '%s\n' '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Es war einmal ein König. <b> & "Ende"</FONT></DIV><BR>' \
    >"$work/expected"
expect_clipboard "$work/expected"

# A crash, then the whole Wine session ends, as at a restart of Windows. Wine numbers the
# processes of a new session afresh, so the new editor carries the dead one's number.
wait_until_copies_settle "$WINEPREFIX"/drive_c/users/*/AppData/Local/tessaryn-bucheditor
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w
printf 'vor dem Neustart' | xclip -selection clipboard
start_editor
expect_clipboard "$work/expected" ctrl+e
echo "the book came back after kill -9"
