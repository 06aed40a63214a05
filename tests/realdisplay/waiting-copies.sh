#!/usr/bin/env bash
# Three editors: two with unsaved books, one empty, ended by SIGTERM in that order. The next
# start brings back the newer unsaved book, not the empty one; the older one waits and is
# opened through "Datei → Sicherungskopien…"; no copy is left behind that nobody can reach.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
folder="$XDG_STATE_HOME/tessaryn-bucheditor"
first_pid=$pid
xdotool key ctrl+b
xdotool type --delay 30 'Das erste Buch'
xdotool key ctrl+e
wait_clipboard /dev/null "$work/first"
start_editor
second_pid=$pid
xdotool key ctrl+b
xdotool type --delay 30 'Das zweite Buch'
xdotool key ctrl+e
wait_clipboard "$work/first" "$work/second"
start_editor
empty_pid=$pid

end_editor() {
    kill -TERM "$1"
    timeout 60 tail --pid="$1" -f /dev/null || true
    wait "$1" 2>/dev/null || true
    sleep 0.2  # the clock moves on: the next copy is the newer one
}
end_editor "$first_pid"
end_editor "$second_pid"
end_editor "$empty_pid"
slots=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$slots" = 3 ] || { echo "expected 3 slots, found $slots" >&2; find "$folder" >&2; exit 1; }

start_editor
echo "the start brings back the newer unsaved book:"
expect_clipboard "$work/second" ctrl+e

# Datei → Sicherungskopien…: first the question about the current book (Verwerfen), then
# the list with the one waiting copy, opened with Enter.
main=$window
xdotool key alt+d
wait_window 60 menu_window "$pid" >/dev/null || { echo "the menu Datei never opened" >&2; exit 1; }
xdotool key k
question=$(wait_window 60 dialog_window "$pid" 'Tessaryn Bucheditor' "$main") \
    || { echo "no question about the current book's unsaved changes" >&2; describe_windows >&2; exit 1; }
focus_window "$question"
xdotool key alt+v
dialog=$(wait_window 60 dialog_window "$pid" Sicherungskopien "$main") \
    || { echo "the list of waiting copies never appeared" >&2; describe_windows >&2; exit 1; }
answer_dialog "$dialog" Return "$main"
echo "the waiting copy opens from the list:"
expect_clipboard "$work/first" ctrl+e

# Every copy is taken over or gone: only this editor's slot remains.
one_slot() {
    slots=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l)
    [ "$slots" = 1 ]
}
wait_for 60 one_slot || { echo "expected only the running editor's slot, found $slots" >&2; find "$folder" >&2; exit 1; }
echo "the unsaved book came back first, the older one opened from the list, the empty copy is gone"
