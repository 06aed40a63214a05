#!/bin/bash
# A long session on the real window: drives the editor on the X display in $DISPLAY with
# xdotool as an author would (typing at author speed, toolbar formats, paste, import, find and
# replace, export and Bearbeiten, a save every few minutes), the book growing to a few thousand
# paragraphs in the first quarter. Every sample interval it pauses typing and measures the
# resident memory, open descriptors and threads, and the time until the recovery copy is on
# disk. Passes when memory stays within 5% after the first quarter, descriptors and threads
# stay constant, and no copy comes later than its interval plus a second.
#
#   bench/soak.sh EDITOR [SECONDS=3600] [SAMPLE_SECONDS=60] [TABLE=soak.tsv]
#   xvfb-run -n 140 -s '-screen 0 1280x1024x24 -noreset' bench/soak.sh build/ui/tessaryn-bucheditor 900
set -euo pipefail
editor=$(realpath "$1")
duration=${2:-3600}
interval=${3:-60}
table=${4:-soak.tsv}
# The session's copy waits this long after typing pauses.
idle_delay=1.0
grow_paragraphs=${SOAK_PARAGRAPHS:-3000}

work=$(mktemp -d)
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
       XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
pid=
. "$(dirname "$0")/../tests/realdisplay/clipboard.sh"
. "$(dirname "$0")/../tests/realdisplay/windows.sh"
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; end_accessibility_bus; wait 2>/dev/null; rm -rf "$work"' EXIT
# The toolbar buttons are found by name on the accessibility bus.
start_accessibility_bus

book="$HOME/soak.txt"
printf '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Ein langer Tag</FONT></DIV><BR>\r\n' >"$book"
QT_QPA_PLATFORM=xcb "$editor" "$book" &
pid=$!
window=$(wait_window 120 main_window "$pid") || { echo "the editor's window never appeared" >&2; exit 1; }
focus() {
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    for _ in $(seq 50); do
        [ "$(xdotool getwindowfocus)" = "$window" ] && return 0
        sleep 0.1
    done
}
focus
# A click as an author makes it, with the pause after it.
click() { click_control "$1"; sleep 0.3; }

# A dialog (a save question, an import report) takes the keyboard: close it, note it.
dialogs=0
settle() {
    sleep 0.3
    if [ "$(xdotool getwindowfocus)" != "$window" ]; then
        dialogs=$((dialogs + 1))
        xdotool key Escape
        sleep 0.3
        focus
    fi
}

# Puts standard input on the clipboard and waits until it is there.
clip() {
    cat >"$work/clip"
    xclip -selection clipboard -i <"$work/clip"
    wait_for 60 clipboard_is "$work/clip" || { echo "the text never reached the clipboard" >&2; exit 1; }
}

words=(Zauber Schwert Drache Nebel Burg König Händler Pfad Gold Schatten Lied Reise)
sentence() {
    local n=$1
    local text="Absatz $n:"
    for i in 1 2 3 4 5 6; do text="$text ${words[$(((n * 7 + i * 5) % ${#words[@]}))]}"; done
    printf '%s' "$text."
}

paste_plain() {
    local count=$1 start=$2
    for i in $(seq "$start" $((start + count - 1))); do sentence "$i"; echo; done | clip
    xdotool key ctrl+End ctrl+v
    settle
}

import_markup() {
    local count=$1 start=$2
    for i in $(seq "$start" $((start + count - 1))); do
        printf '<DIV ALIGN="CENTER"><FONT COLOR="CCCCCC" FACE="2">%s</FONT></DIV><BR>\r\n' "$(sentence "$i")"
    done | clip
    xdotool key ctrl+End Return ctrl+i
    settle
}

newest_copy() {
    find "$XDG_STATE_HOME/tessaryn-bucheditor" -name 'kopie-[01]' -printf '%T@\n' 2>/dev/null | sort -n | tail -n 1
}

sample() {
    local minute=$1
    # The pause: the last key went at t0; the copy is due a second later.
    local t0 latency
    xdotool type ' '
    t0=$(date +%s.%N)
    latency=none
    for _ in $(seq 300); do
        local newest
        newest=$(newest_copy)
        if [ -n "$newest" ] && awk -v a="$newest" -v b="$t0" 'BEGIN { exit !(a > b) }'; then
            latency=$(awk -v a="$newest" -v b="$t0" 'BEGIN { printf "%.3f", a - b }')
            break
        fi
        sleep 0.02
    done
    local rss fds threads paragraphs
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
    # The toolkit's pool threads ("Thread (pooled)") come and go on their own, 30 s after their
    # last task, each with the eventfd of its event loop: neither is kept by the editor, so
    # neither counts. A thread or descriptor the editor leaks still does.
    threads=$(cat /proc/"$pid"/task/*/comm 2>/dev/null | grep -cvx 'Thread (pooled)' || true)
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 -printf '%l\n' 2>/dev/null | grep -cvx 'anon_inode:\[eventfd\]' || true)
    paragraphs=$(wc -l <"$book")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$minute" "$rss" "$fds" "$threads" "$latency" "$paragraphs" | tee -a "$table"
}

printf 'sample\trss_kb\tfds\tthreads\tcopy_after_pause_s\tparagraphs_saved\n' | tee "$table"
start=$(date +%s)
next_sample=$((start + interval))
save_every=$((duration / 4 < 180 ? duration / 4 : 180))
next_save=$((start + save_every))
quarter=$((start + duration / 4))
round=0
written=1
samples=0
while [ $(($(date +%s))) -lt $((start + duration)) ]; do
    round=$((round + 1))
    focus
    xdotool key ctrl+End Return
    # About five characters a second.
    xdotool type --delay 180 "$(sentence "$round")"
    written=$((written + 1))
    now=$(date +%s)
    # The book grows to its size in the first quarter, then only by typing.
    if [ "$now" -lt "$quarter" ] && [ "$written" -lt "$grow_paragraphs" ]; then
        per=$(( (grow_paragraphs - written) / 6 + 1 ))
        [ "$per" -gt 400 ] && per=400
        if [ $((round % 2)) -eq 0 ]; then paste_plain "$per" "$written"; else import_markup "$per" "$written"; fi
        written=$((written + per))
    fi
    case $((round % 6)) in
        0) click Zentriert; pick_colour r; settle ;;
        1) paste_plain 2 "$written"; written=$((written + 2)) ;;
        2) import_markup 1 "$written"; written=$((written + 1)) ;;
        3) xdotool key ctrl+h; sleep 0.3; xdotool type --delay 60 'Nebel'; xdotool key Tab
           xdotool type --delay 60 'Dunst'; xdotool key Return; sleep 0.3; xdotool key Escape; settle ;;
        4) xdotool key ctrl+e; sleep 1; xdotool key ctrl+b; settle ;;
        5) xdotool key ctrl+f; sleep 0.3; xdotool type --delay 60 'Drache'; xdotool key F3 F3 Escape; settle
           click Rechts; click 'Kingthings Shadowed'; settle ;;
    esac
    now=$(date +%s)
    if [ "$now" -ge "$next_save" ]; then
        xdotool key ctrl+s
        settle
        next_save=$((now + save_every))
    fi
    if [ "$now" -ge "$next_sample" ]; then
        samples=$((samples + 1))
        sample "$samples"
        next_sample=$((now + interval))
    fi
done
xdotool key ctrl+s
settle
xdotool key ctrl+q
wait_for 60 ended "$pid" || { echo "Ctrl+Q did not end the editor" >&2; exit 1; }
pid=

# The verdict, from the samples after the first quarter.
awk -F'\t' -v samples="$samples" -v idle="$idle_delay" -v dialogs="$dialogs" '
NR == 1 { next }
{
    n = NR - 1
    if (n > samples / 4) {
        if (min == "" || $2 < min) min = $2
        if ($2 > max) max = $2
        if (fmin == "" || $3 < fmin) fmin = $3
        if ($3 > fmax) fmax = $3
        if (tmin == "" || $4 < tmin) tmin = $4
        if ($4 > tmax) tmax = $4
    }
    if ($5 == "none" || $5 > idle + 1) late = late " " n "(" $5 ")"
}
END {
    fail = 0
    printf "memory after the first quarter: %d to %d kB (%.1f%%)\n", min, max, 100 * (max - min) / min
    if (max > min * 1.05) { print "FAIL: memory grows"; fail = 1 }
    printf "descriptors: %d to %d, threads: %d to %d\n", fmin, fmax, tmin, tmax
    if (fmin != fmax) { print "FAIL: descriptors change"; fail = 1 }
    if (tmin != tmax) { print "FAIL: threads change"; fail = 1 }
    if (late != "") { print "FAIL: copies later than " idle + 1 " s after a pause:" late; fail = 1 }
    printf "dialogs closed with Escape: %d\n", dialogs
    if (samples < 4) { print "FAIL: too few samples"; fail = 1 }
    if (!fail) print "PASS"
    exit fail
}' "$table"
