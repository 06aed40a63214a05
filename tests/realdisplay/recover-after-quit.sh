#!/usr/bin/env bash
# Types a formatted book, ends the editor with Ctrl+Q ("Beenden") at once, starts it again
# and compares the restored book's export with the one before, byte for byte; then the same
# with SIGTERM, as at a logout.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1" controls
. "$(dirname "$0")/type-formatted-book.sh"
xclip -o -selection clipboard >"$work/empty"
xdotool key ctrl+e
wait_clipboard "$work/empty" "$work/before"
xdotool key ctrl+b ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "Ctrl+Q did not end the editor" >&2; exit 1; fi

start_editor
xclip -o -selection clipboard >"$work/after"
if ! cmp -s "$work/before" "$work/after"; then
    echo "the restored book differs:" >&2
    diff <(od -c "$work/before") <(od -c "$work/after") >&2 || true
    exit 1
fi
echo "the book came back after Beenden ($(wc -c <"$work/after") bytes of markup)"

xdotool key ctrl+b ctrl+Home
xdotool type --delay 30 'Vorwort. '
xdotool key ctrl+e
wait_clipboard "$work/after" "$work/before-term"
kill -TERM "$pid"
# Ended by its own hand, not by the signal.
status=0
timeout 10 tail --pid="$pid" -f /dev/null || true
wait "$pid" || status=$?
[ "$status" = 0 ] || { echo "SIGTERM ended the editor with status $status instead of a clean quit" >&2; exit 1; }
start_editor
xclip -o -selection clipboard >"$work/after-term"
if ! cmp -s "$work/before-term" "$work/after-term"; then
    echo "the book restored after SIGTERM differs:" >&2
    diff <(od -c "$work/before-term") <(od -c "$work/after-term") >&2 || true
    exit 1
fi
echo "and after SIGTERM ($(wc -c <"$work/after-term") bytes of markup)"
