#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY, types two paragraphs as a person would,
# presses Ctrl+E and reads the system clipboard from outside the program.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
xdotool type --delay 30 'Es war einmal ein Koenig.'
xdotool key Return Return
xdotool type --delay 30 '<b> & "Ende"'
xdotool key ctrl+e

printf '%s\r\n' \
    '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Es war einmal ein Koenig.</FONT></DIV><BR>' \
    '<BR>' \
    '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1"><b> & "Ende"</FONT></DIV><BR>' >"$work/expected"

expect_clipboard "$work/expected"
