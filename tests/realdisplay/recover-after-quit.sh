#!/usr/bin/env bash
# Types a formatted book, ends the editor with Ctrl+Q ("Beenden") at once, starts it again
# and compares the restored book's export with the one before, byte for byte.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
. "$(dirname "$0")/type-formatted-book.sh"
xclip -o -selection clipboard >"$work/empty"
xdotool key ctrl+e
wait_clipboard "$work/empty" "$work/before"
xdotool key ctrl+b ctrl+q
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then echo "Ctrl+Q did not end the editor" >&2; exit 1; fi

start_editor
xclip -o -selection clipboard >"$work/after"
if cmp -s "$work/before" "$work/after"; then
    echo "the book came back after Beenden ($(wc -c <"$work/after") bytes of markup)"
    exit 0
fi
echo "the restored book differs:" >&2
diff <(od -c "$work/before") <(od -c "$work/after") >&2 || true
exit 1
