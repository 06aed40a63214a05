#!/usr/bin/env bash
# Restores big recovery copies at the start on a real display: three closed editors left a book
# near the pane's limit. Reading the copies shows a progress dialog with "Abbrechen";
# cancelling leaves an empty book and the copies waiting, reachable through "Datei →
# Sicherungskopien…"; the close box and SIGTERM during the reading end the editor (each must
# within 10 s, the time is printed) and the copy is restored whole at the next start.
# With SLOW-READ (a preloaded library, see slowread.c) one copy is read slowly, so the test
# can act while the copies are read on any machine.
# Usage: long-restore.sh EDITOR CLOSE-WINDOW-HELPER [SLOW-READ]
set -euo pipefail
close_window=$2
slow_read=${3:-}
. "$(dirname "$0")/start-editor.sh" "$1"

stop_editor

# A book near both limits (11,000 paragraphs of 660 characters, dense with formats), opened,
# changed and left by its editor.
big="$work/lang.txt"
write_long_book "$big"
QT_QPA_PLATFORM=xcb "$editor" "$big" &
pid=$!
pids="$pids $pid"
window=$(wait_window 120 main_window "$pid") || { echo "the editor's window never appeared" >&2; exit 1; }
wait_for 300 title_is "$window" 'lang.txt – Tessaryn Bucheditor' || { echo "the book never opened" >&2; exit 1; }
# The report of what the opening could not carry exactly.
report=$(wait_window 30 dialog_window "$pid" Öffnen "$window" || true)
[ -z "$report" ] || answer_dialog "$report" Return
focus_window "$window"
xdotool key ctrl+b ctrl+Home
xdotool type --delay 30 'Anfang '
printf 'x' >"$work/x"
xdotool key ctrl+e
wait_clipboard "$work/x" "$work/before"
grep -q 'Anfang Der alte Turm' "$work/before" \
    || { echo "the book lacks the typed word:" >&2; head -c 200 "$work/before" >&2; exit 1; }
wait_until_copies_settle "$XDG_STATE_HOME"
stop_editor
# Two more editors left the same book.
slot=$(dirname "$(find "$XDG_STATE_HOME" -name 'kopie-*' | head -n 1)")
cp -a "$slot" "$slot-2"
cp -a "$slot" "$slot-3"
echo "recovery copies: $(find "$XDG_STATE_HOME" -name 'kopie-*' -size +1M | wc -l) of $(stat -c %s "$slot/kopie-0") bytes"

# Starts the editor and waits for the progress dialog of the restore.
start_long_restore() {
    local shown= restored=
    if [ -n "$slow_read" ]; then
        LD_PRELOAD="$slow_read" BUCH_SLOW_FILE="$(find "$XDG_STATE_HOME" -name 'kopie-*' -size +1M | head -n 1)" \
            QT_QPA_PLATFORM=xcb "$editor" &
    else
        QT_QPA_PLATFORM=xcb "$editor" &
    fi
    pid=$!
    pids="$pids $pid"
    window=
    dialog=
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if [ -z "$window" ]; then
            window=$(main_window "$pid")
            [ -z "$window" ] || shown=$(date +%s%N)
        fi
        # The progress shows while the window still holds the empty book; a message of the
        # same title may follow the book.
        if [ -n "$window" ]; then
            dialog=$(dialog_window "$pid" Sicherungskopie "$window")
            [ -n "$dialog" ] && title_is "$window" "Unbenannt – Tessaryn Bucheditor" && break
            dialog=
        fi
        if [ -n "$window" ] && title_is "$window" "lang.txt* – Tessaryn Bucheditor"; then
            restored=$(date +%s%N)
            break
        fi
        sleep 0.05
    done
    [ -n "$window" ] || { echo "the editor's window never appeared" >&2; exit 1; }
    if [ -z "$dialog" ] && [ -n "$restored" ]; then
        if [ -z "$slow_read" ] && [ $(( (restored - shown) / 1000000 )) -lt 1500 ]; then
            echo "this machine restored the book before the progress dialog was due: nothing to test here"
            exit 77
        fi
        echo "the restore took $(( (restored - shown) / 1000000 )) ms without a progress dialog" >&2
        exit 1
    fi
    [ -n "$dialog" ] || { echo "no progress dialog while the copies are read" >&2; exit 1; }
}

# Waits until the window shows the book left (a loaded machine takes a while to build it),
# then exports until the clipboard holds it.
expect_big_book() {
    wait_for 300 title_is "$window" "lang.txt* – Tessaryn Bucheditor" \
        || { echo "$1: the window shows $(xdotool getwindowname "$window")" >&2; exit 1; }
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ] || focus_window "$window"
        xdotool key ctrl+e
        sleep 0.2
        if timeout 5 xclip -o -selection clipboard >"$work/now" 2>/dev/null && cmp -s "$work/before" "$work/now"; then
            echo "$1: the book is the one left, whole"
            return 0
        fi
    done
    echo "$1: not the book left:" >&2
    head -c 300 "$work/now" >&2
    echo >&2
    describe_windows >&2
    exit 1
}

# Abbrechen: an empty book, and the copies wait.
start_long_restore
cancel_dialog Sicherungskopie
# Nothing is restored later either.
sleep 2
title=$(xdotool getwindowname "$window")
[ "$title" = "Unbenannt – Tessaryn Bucheditor" ] || { echo "after Abbrechen the title is $title" >&2; exit 1; }
echo "Abbrechen: an empty book; copies on disk: $(find "$XDG_STATE_HOME" -name 'kopie-*' -size +1M | wc -l)"
# The copy is there to open from the list of waiting copies.
xdotool key ctrl+b alt+d k
# The copies may still be read after Abbrechen: the list comes once they are.
list=$(wait_window 120 dialog_window "$pid" Sicherungskopien "$window") \
    || { echo "the list of waiting copies never opened" >&2; describe_windows >&2; exit 1; }
title=$(xdotool getwindowname "$window")
[ "$title" = "Unbenannt – Tessaryn Bucheditor" ] || { echo "once the copies were read the title is $title" >&2; exit 1; }
answer_dialog "$list" Return
expect_big_book "opened from Datei → Sicherungskopien…"
wait_until_copies_settle "$XDG_STATE_HOME"
stop_editor

# The close box while the copies are read.
start_long_restore
started=$(date +%s%N)
"$close_window" "$window"
expect_end "$started" "the close box"

# SIGTERM while the copies are read.
start_long_restore
started=$(date +%s%N)
kill -TERM "$pid"
expect_end "$started" "SIGTERM"

start_editor
expect_big_book "after the close box and SIGTERM"
echo "the restore showed its progress, cancelled to an empty book with the copies waiting, and ended at once keeping them"
