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
    timeout 10 tail --pid="$1" -f /dev/null || true
    wait "$1" 2>/dev/null || true
    sleep 0.2  # the next copy is the newer one
}
end_editor "$first_pid"
end_editor "$second_pid"
end_editor "$empty_pid"
slots=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l)
[ "$slots" = 3 ] || { echo "expected 3 slots, found $slots" >&2; find "$folder" >&2; exit 1; }

start_editor
xclip -o -selection clipboard >"$work/restored"
cmp -s "$work/second" "$work/restored" || { echo "the start did not bring back the newer unsaved book" >&2; exit 1; }

# Datei → Sicherungskopien…: first the question about the current book (Verwerfen), then
# the list with the one waiting copy, opened with Enter.
main=$window
xdotool key alt+d
sleep 0.5
xdotool key k
question=
for _ in $(seq 50); do
    question=$(xdotool search --all --onlyvisible --pid "$pid" --name 'Tessaryn Bucheditor$' 2>/dev/null | grep -v "^$main\$" | head -n 1 || true)
    [ -n "$question" ] && break
    sleep 0.2
done
[ -n "$question" ] || { echo "no question about the current book's unsaved changes" >&2; exit 1; }
focus_window "$question"
xdotool key alt+v
dialog=
for _ in $(seq 50); do
    dialog=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Sicherungskopien$' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ] && break
    sleep 0.2
done
[ -n "$dialog" ] || { echo "the list of waiting copies never appeared" >&2; exit 1; }
answer_dialog "$dialog" Return "$main"
xdotool key ctrl+e
for _ in $(seq 50); do
    xdotool key ctrl+e
    if timeout 5 xclip -o -selection clipboard >"$work/opened" 2>/dev/null && cmp -s "$work/first" "$work/opened"; then
        break
    fi
    sleep 0.2
done
cmp -s "$work/first" "$work/opened" || { echo "the waiting copy did not open" >&2; exit 1; }

# Every copy is taken over or gone: only this editor's slot remains.
for _ in $(seq 50); do
    slots=$(find "$folder" -mindepth 1 -maxdepth 1 -type d | wc -l)
    [ "$slots" = 1 ] && break
    sleep 0.2
done
[ "$slots" = 1 ] || { echo "expected only the running editor's slot, found $slots" >&2; find "$folder" >&2; exit 1; }
echo "the unsaved book came back first, the older one opened from the list, the empty copy is gone"
