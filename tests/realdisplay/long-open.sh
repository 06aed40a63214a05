#!/usr/bin/env bash
# Opens a book at the pane's limit from the command line on a real display, while the book of
# an earlier session waits as a recovery copy. The window paints and keeps answering meanwhile;
# a progress dialog with "Abbrechen" shows; cancelling leaves the empty book as it was; the close
# box and SIGTERM during the opening end the editor (each must within 10 s, the time is printed);
# the waiting book comes back whole at the next start, never a half-read one.
# Usage: long-open.sh EDITOR CLOSE-WINDOW-HELPER [SLOW-READ-LAYER]
# The optional layer (preloaded) has the file read in pieces with pauses, so the opening lasts
# seconds on any machine; without it a machine that reads the file before the dialog is due
# skips the test.
set -euo pipefail
close_window=$2
slow_read=${3:-}
. "$(dirname "$0")/start-editor.sh" "$1"

xdotool key ctrl+b
xdotool type --delay 30 'Das alte Buch bleibt'
xdotool key ctrl+e
wait_clipboard /dev/null "$work/before"
wait_until_copies_settle "$XDG_STATE_HOME"
stop_editor

# A file near both limits, dense with formats.
big="$work/lang.txt"
write_long_book "$big"
echo "book file: $(wc -c <"$big") bytes"

# Starts the editor on the big file and waits for the progress dialog of its opening.
start_long_open() {
    if [ -n "$slow_read" ]; then
        LD_PRELOAD="$slow_read" BUCH_SLOW_FILE="$big" QT_QPA_PLATFORM=xcb "$editor" "$big" &
    else
        QT_QPA_PLATFORM=xcb "$editor" "$big" &
    fi
    pid=$!
    pids="$pids $pid"
    window=
    dialog=
    local deadline=$((SECONDS + 60)) title
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ -n "$window" ] || window=$(main_window "$pid")
        if [ -n "$window" ]; then
            # The progress shows while the window still holds the empty book. The report of
            # what the opening could not carry exactly has the same title but follows the book.
            dialog=$(dialog_window "$pid" Öffnen "$window")
            title=$(xdotool getwindowname "$window")
            [ -n "$dialog" ] && [ "$title" = "Unbenannt – Tessaryn Bucheditor" ] && break
            dialog=
            [ "$title" = "lang.txt – Tessaryn Bucheditor" ] && break
        fi
        sleep 0.05
    done
    [ -n "$window" ] || { echo "the editor's window never appeared" >&2; exit 1; }
    if [ -z "$dialog" ] && [ -z "$slow_read" ] && [ "$(xdotool getwindowname "$window")" = "lang.txt – Tessaryn Bucheditor" ]; then
        echo "this machine read the book before the progress dialog was due: nothing to test here"
        exit 77
    fi
    [ -n "$dialog" ] || { echo "no progress dialog while the long book opens" >&2; exit 1; }
}

# The restored book is still the old one, whole.
expect_old_book() {
    local deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool key ctrl+e
        if timeout 5 xclip -o -selection clipboard >"$work/now" 2>/dev/null && cmp -s "$work/before" "$work/now"; then
            echo "$1: the book is the old one"
            return 0
        fi
        sleep 0.2
    done
    echo "$1: the book changed:" >&2
    head -c 300 "$work/now" >&2
    exit 1
}

# Abbrechen: the opening stops, the window answers, the book is the empty one it started with
# (the earlier session's book waits, as a file was named).
start_long_open
cancel_dialog Öffnen
printf 'x' >"$work/x"
xclip -selection clipboard <"$work/x"
wait_for 60 clipboard_is "$work/x" || { echo "the marker never reached the clipboard" >&2; exit 1; }
xdotool key ctrl+e
# The empty book's export is empty: anything but the marker is the export.
exported() {
    timeout 5 xclip -o -selection clipboard >"$work/cancelled" 2>/dev/null && ! cmp -s "$work/x" "$work/cancelled"
}
wait_for 60 exported || { echo "Abbrechen: the window never exported" >&2; describe_windows >&2; exit 1; }
xdotool key ctrl+b
if grep -q 'Turm' "$work/cancelled"; then
    echo "Abbrechen: part of the file came into the book" >&2
    exit 1
fi
title=$(xdotool getwindowname "$window")
[ "$title" = "Unbenannt – Tessaryn Bucheditor" ] || { echo "Abbrechen: the title changed: $title" >&2; exit 1; }
wait_until_copies_settle "$XDG_STATE_HOME"
stop_editor
start_editor
expect_old_book "after Abbrechen"
stop_editor

# The close box during the opening.
start_long_open
started=$(date +%s%N)
"$close_window" "$window"
expect_end "$started" "the close box"
start_editor
expect_old_book "after the close box"
stop_editor

# SIGTERM during the opening.
start_long_open
started=$(date +%s%N)
kill -TERM "$pid"
expect_end "$started" "SIGTERM"
start_editor
expect_old_book "after SIGTERM"
echo "the long opening showed its progress, cancelled cleanly and ended at once, keeping the book"
