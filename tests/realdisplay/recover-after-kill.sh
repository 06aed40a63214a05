#!/usr/bin/env bash
# Types a formatted book, waits for its recovery copy, kills the editor with SIGKILL, starts it again and
# compares the restored book's export with the one before, byte for byte.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1" controls
. "$(dirname "$0")/type-formatted-book.sh"
xclip -o -selection clipboard >"$work/empty"
xdotool key ctrl+e
wait_clipboard "$work/empty" "$work/before"
grep -qF '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Das Buch der Schatten</FONT></DIV><BR>' "$work/before" \
    || { echo "the typed book lacks its formats:" >&2; cat -A "$work/before" >&2; exit 1; }
wait_until_copies_settle "$XDG_STATE_HOME"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true

start_editor
# The restore may follow the first export: Ctrl+E until the clipboard holds the book or the
# wait ends with the difference.
expect_clipboard "$work/before" ctrl+e
echo "the book came back after kill -9"
