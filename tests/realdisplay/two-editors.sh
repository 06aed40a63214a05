#!/usr/bin/env bash
# Two editors at once keep two recovery copies. Both are killed; the next start restores the
# newer book, and a start beside it the other one.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
first=$window first_pid=$pid
xdotool key ctrl+b
xdotool type --delay 30 'Das erste Buch'
start_editor
second=$window second_pid=$pid
xdotool key ctrl+b
xdotool type --delay 30 'Das zweite Buch'

folder="$XDG_STATE_HOME/tessaryn-bucheditor"
wait_until_copies_settle "$folder"
copies=$(find "$folder" -mindepth 2 -maxdepth 2 -name 'kopie-*' -printf '%h\n' | sort -u | wc -l)
[ "$copies" = 2 ] || { echo "expected copies in 2 slots, found $copies:" >&2; find "$folder" >&2; exit 1; }

# Exports the book of window $1 into file $2 until it holds the text $3.
export_of() {
    focus_window "$1"
    local deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool key ctrl+e
        if timeout 5 xclip -o -selection clipboard >"$2" 2>/dev/null && grep -q "$3" "$2"; then
            return 0
        fi
        sleep 0.2
    done
    echo "the export of window $1 never held '$3', but:" >&2
    cat "$2" >&2
    describe_windows >&2
    exit 1
}
export_of "$first" "$work/first" 'Das erste Buch'
export_of "$second" "$work/second" 'Das zweite Buch'
kill -9 "$first_pid" "$second_pid"
wait "$first_pid" "$second_pid" 2>/dev/null || true

# The clipboard may still hold an earlier editor's export: each start is asked with Ctrl+E
# until its own export comes.
start_editor
echo "the first start after the crash restores the newer book:"
expect_clipboard "$work/second" ctrl+e
start_editor
echo "the start beside it restores the other book:"
expect_clipboard "$work/first" ctrl+e
echo "two editors kept two copies; two starts restored both books"
