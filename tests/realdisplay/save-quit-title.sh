#!/usr/bin/env bash
# Opens a book file named on the command line, changes and saves it (Ctrl+S), ends the editor
# (Ctrl+Q) and starts it again: the title names the file and shows no unsaved changes.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
printf '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Alt</FONT></DIV><BR>\r\n' >"$work/buch.txt"
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

title_is() {
    for _ in $(seq 50); do
        [ "$(xdotool getwindowname "$window")" = "$1" ] && return 0
        sleep 0.1
    done
    echo "title is \"$(xdotool getwindowname "$window")\", expected \"$1\"" >&2
    exit 1
}

start_editor "$work/buch.txt"
title_is 'buch.txt – Tessaryn Bucheditor'
xdotool key ctrl+b ctrl+Home End
xdotool type --delay 30 ' und neu'
title_is 'buch.txt* – Tessaryn Bucheditor'
xdotool key ctrl+s
title_is 'buch.txt – Tessaryn Bucheditor'
printf '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Alt und neu</FONT></DIV><BR>\r\n' >"$work/expected"
cmp "$work/expected" "$work/buch.txt" || { echo "the saved file differs:" >&2; cat -A "$work/buch.txt" >&2; exit 1; }
xdotool key ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done

start_editor
title_is 'buch.txt – Tessaryn Bucheditor'
xclip -o -selection clipboard >"$work/after"
cmp "$work/expected" "$work/after" || { echo "the restored book differs from the file" >&2; exit 1; }
echo "saved, ended and started again: \"$(xdotool getwindowname "$window")\""
