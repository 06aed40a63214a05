#!/usr/bin/env bash
# A long change on the window's own thread, ended from outside: a word is typed, and at once
# a big book is imported (Ctrl+I) or a big text pasted (Ctrl+V), and SIGTERM or SIGHUP comes
# while that runs, or a click on the close box. The editor must end within 10 s of a signal
# and once the change is done after the close box (within 60 s; the times are printed), and
# the next start must restore the book as it was just before the change, the typed word with
# it, or as it was after it: never an older book, never a mix.
# Usage: long-command.sh EDITOR CLOSE-WINDOW-HELPER
set -euo pipefail
close_window=$2
. "$(dirname "$0")/start-editor.sh" "$1"


# The book before the change, as the export shows it: the typed word alone.
xdotool key ctrl+b
xdotool type --delay 30 'Anfang'
xdotool key ctrl+e
printf 'x' >"$work/x"
wait_clipboard "$work/x" "$work/before"
stop_editor

# What is imported: 11,000 paragraphs of 660 characters, near the pane's limit, dense with
# formats; what is pasted: 22,000 plain paragraphs of 330 characters.
write_long_book "$work/markup"
plain=$(for i in $(seq 10); do printf 'Der alte Turm von Tessaryn steht '; done)
awk -v p="$plain" -v n=22000 'BEGIN { for (i = 0; i < n; i++) printf "%s\n", p }' >"$work/plain"

round=0
# One round: $1 the signal (or "close" for the close box), $2 the key, $3 the clipboard's text, $4 how often the book
# holds "Der alte Turm" after the change.
run_round() {
    local signal=$1 key=$2 text=$3 started ended code turms
    round=$((round + 1))
    # Each round on a fresh recovery folder: nothing of the round before is restored.
    export XDG_STATE_HOME="$work/state-$round"
    mkdir -p "$XDG_STATE_HOME"
    start_editor
    # In the foreground of its own, so that it goes with the script.
    xclip -quiet -selection clipboard <"$text" >/dev/null 2>&1 &
    pids="$pids $!"
    wait_for 60 clipboard_is "$text" || { echo "the text to change the book with never reached the clipboard" >&2; exit 1; }
    xdotool key ctrl+b
    # Typed and changed at once: the copy due after a pause in typing has no time to come.
    xdotool type --delay 30 'Anfang'
    xdotool key "$key"
    # Not a wait for the editor: the signal is meant to come while the change runs, and the
    # verdict below holds wherever it lands.
    sleep 0.5
    started=$(date +%s%N)
    local bound=10
    if [ "$signal" = close ]; then
        "$close_window" "$window"
        bound=60
    else
        kill -"$signal" "$pid"
    fi
    timeout "$bound" tail --pid="$pid" -s 0.02 -f /dev/null \
        || { echo "$signal during $key: the editor did not end within $bound s" >&2; exit 1; }
    ended=$(date +%s%N)
    code=0
    wait "$pid" 2>/dev/null || code=$?
    echo "$signal during $key ended the editor in $(( (ended - started) / 1000000 )) ms (exit status $code)"

    start_editor
    local verdict= deadline=$((SECONDS + 180))
    while [ "$SECONDS" -lt "$deadline" ]; do
        # The export of a big book takes a moment to reach the clipboard.
        xdotool key ctrl+e
        sleep 0.2
        timeout 5 xclip -o -selection clipboard >"$work/after" 2>/dev/null || true
        turms=$(grep -o 'Der alte Turm' "$work/after" | wc -l || true)
        if cmp -s "$work/before" "$work/after"; then
            verdict=before
            break
        fi
        if [ "$turms" -eq "$4" ] && grep -q 'Anfang' "$work/after"; then
            verdict=after
            break
        fi
    done
    [ -n "$verdict" ] || {
        echo "$signal during $key: the restored book is neither the one before the change nor the one after it" \
             "($(wc -c <"$work/after") bytes, $turms times 'Der alte Turm'):" >&2
        head -c 300 "$work/after" >&2
        exit 1
    }
    echo "$signal during $key: the book as it was $verdict the change came back"
    stop_editor
}

run_round TERM ctrl+i "$work/markup" 220000
run_round HUP ctrl+v "$work/plain" 220000
run_round close ctrl+i "$work/markup" 220000
echo "a long change ended from outside left the book whole, as it was before or after the change"
