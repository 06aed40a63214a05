#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY, types two paragraphs as a person would,
# presses Ctrl+E and reads the system clipboard from outside the program.
set -euo pipefail
editor=$1
work=$(mktemp -d)
QT_QPA_PLATFORM=xcb "$editor" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tessaryn Bucheditor$' | head -n 1)
# No window manager runs here, so give the window the keyboard directly.
xdotool windowfocus --sync "$window"
for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus)" = "$window" ] && break
    sleep 0.1
done
# Ready once an export of the still empty book has reached the clipboard: the window then
# has the keyboard and its event loop runs.
ready=
for _ in $(seq 100); do
    xdotool key ctrl+e
    if timeout 5 xclip -o -selection clipboard >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.2
done
[ -n "$ready" ] || { echo "the editor never answered Ctrl+E" >&2; exit 1; }
xdotool type --delay 30 'Es war einmal ein Koenig.'
xdotool key Return Return
xdotool type --delay 30 '<b> & "Ende"'
xdotool key ctrl+e

printf '%s\r\n' \
    '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Es war einmal ein Koenig.</FONT></DIV><BR>' \
    '<BR>' \
    '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1"><b> & "Ende"</FONT></DIV><BR>' >"$work/expected"

for _ in $(seq 50); do
    if timeout 5 xclip -o -selection clipboard >"$work/actual" 2>/dev/null && cmp -s "$work/expected" "$work/actual"; then
        echo "clipboard holds the exact markup ($(wc -c <"$work/actual") bytes)"
        exit 0
    fi
    sleep 0.2
done
echo "clipboard differs from the expected markup:" >&2
diff <(od -c "$work/expected") <(od -c "$work/actual") >&2 || true
exit 1
