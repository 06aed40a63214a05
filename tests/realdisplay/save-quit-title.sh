#!/usr/bin/env bash
# Opens a book file named on the command line, changes and saves it (Ctrl+S), ends the editor
# (Ctrl+Q) and starts it again: the title names the file and shows no unsaved changes.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
printf '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Alt</FONT></DIV><BR>\r\n' >"$work/buch.txt"
xdotool key ctrl+q
wait_for 60 ended "$pid" || { echo "Ctrl+Q did not end the editor" >&2; exit 1; }

expect_title() {
    wait_for 60 title_is "$window" "$1" && return 0
    echo "title is \"$(xdotool getwindowname "$window")\", expected \"$1\"" >&2
    exit 1
}

start_editor "$work/buch.txt"
expect_title 'buch.txt – Tessaryn Bucheditor'
xdotool key ctrl+b ctrl+Home End
xdotool type --delay 30 ' und neu'
expect_title 'buch.txt* – Tessaryn Bucheditor'
xdotool key ctrl+s
expect_title 'buch.txt – Tessaryn Bucheditor'
printf '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Alt und neu</FONT></DIV><BR>\r\n' >"$work/expected"
cmp "$work/expected" "$work/buch.txt" || { echo "the saved file differs:" >&2; cat -A "$work/buch.txt" >&2; exit 1; }
xdotool key ctrl+q
wait_for 60 ended "$pid" || { echo "Ctrl+Q did not end the editor" >&2; exit 1; }

start_editor
expect_title 'buch.txt – Tessaryn Bucheditor'
expect_clipboard "$work/expected" ctrl+e
echo "saved, ended and started again: \"$(xdotool getwindowname "$window")\""
