#!/usr/bin/env bash
# Types a formatted book, ends the editor with Ctrl+Q ("Beenden") at once, starts it again
# and compares the restored book's export with the one before, byte for byte; then the same
# with SIGTERM, as at a logout, and with SIGINT and SIGQUIT, as Ctrl+C and Ctrl+\ in the
# terminal the editor was started from.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1" controls
. "$(dirname "$0")/type-formatted-book.sh"
xclip -o -selection clipboard >"$work/empty"
xdotool key ctrl+e
wait_clipboard "$work/empty" "$work/before"
xdotool key ctrl+b ctrl+q
wait_for 60 ended "$pid" || { echo "Ctrl+Q did not end the editor" >&2; exit 1; }

start_editor
# The restore may follow the first export: Ctrl+E until the clipboard holds the book or the
# wait ends with the difference.
echo "after Beenden:"
expect_clipboard "$work/before" ctrl+e
cp "$work/before.actual" "$work/after"

previous="$work/after"
for signal in TERM INT QUIT; do
    xdotool key ctrl+b ctrl+Home
    xdotool type --delay 30 "Vor $signal. "
    xdotool key ctrl+e
    wait_clipboard "$previous" "$work/before-$signal"
    kill -"$signal" "$pid"
    # Ended by its own hand, not by the signal.
    status=0
    timeout 60 tail --pid="$pid" -f /dev/null || true
    wait "$pid" || status=$?
    [ "$status" = 0 ] || { echo "SIG$signal ended the editor with status $status instead of a clean quit" >&2; exit 1; }
    start_editor
    echo "after SIG$signal:"
    expect_clipboard "$work/before-$signal" ctrl+e
    cp "$work/before-$signal.actual" "$work/after-$signal"
    previous="$work/after-$signal"
done
