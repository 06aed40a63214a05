#!/usr/bin/env bash
# The editor itself under strace, every fdatasync failing with EIO, as on a disk that cannot
# write: a book is opened, typed in and saved with Ctrl+S. The save must fail with its message,
# the title keep its mark, the file stay as it was, and no copy count as written.
set -euo pipefail
editor=$1
. "$(dirname "$0")/clipboard.sh"
work=$(mktemp -d)
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
       XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$work/buch"
tracer=
trap '[ -z "$tracer" ] || { pkill -TERM -P "$tracer" 2>/dev/null || true; wait "$tracer" 2>/dev/null || true; }; rm -rf "$work"' EXIT
book="$work/buch/buch.txt"
printf '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Alt</FONT></DIV><BR>\r\n' >"$book"
cp "$book" "$work/alt"

QT_QPA_PLATFORM=xcb strace -f -qq -o "$work/trace" -e trace=fdatasync,rename -e inject=fdatasync:error=EIO \
    "$editor" "$book" &
tracer=$!
window=
for _ in $(seq 100); do
    pid=$(pgrep -P "$tracer" | head -n 1 || true)
    [ -z "$pid" ] || window=$(xdotool search --all --onlyvisible --pid "$pid" --name 'Tessaryn Bucheditor$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the editor's window never appeared" >&2; exit 1; }
xdotool windowfocus --sync "$window"
wait_until_exporting
xdotool key ctrl+b
xdotool type --delay 30 'Neu '
for _ in $(seq 50); do
    [[ "$(xdotool getwindowname "$window")" == "buch.txt*"* ]] && break
    sleep 0.1
done
[[ "$(xdotool getwindowname "$window")" == "buch.txt*"* ]] || { echo "typing never marked the book as changed" >&2; exit 1; }
xdotool key ctrl+s
box=
for _ in $(seq 100); do
    box=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Speichern$' 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.1
done
title=$(xdotool getwindowname "$window")
failures=$(grep -c 'fdatasync.*EIO' "$work/trace" || true)
renames=$(grep -c 'rename' "$work/trace" || true)
status=0
[ -n "$box" ] || { echo "no message says the save failed" >&2; status=1; }
[[ "$title" == "buch.txt*"* ]] || { echo "the title lost its mark: $title" >&2; status=1; }
cmp -s "$book" "$work/alt" || { echo "the file was replaced though the disk refused its sync" >&2; status=1; }
[ "$(ls -A "$work/buch")" = "buch.txt" ] || { echo "left beside the book: $(ls -A "$work/buch")" >&2; status=1; }
[ "$renames" = 0 ] || { echo "$renames renames after refused syncs" >&2; status=1; }
[ -z "$(find "$work/state" -name 'kopie-*')" ] || { echo "a copy counts as written" >&2; status=1; }
echo "$failures fdatasync calls refused, $renames renames; title \"$title\"; message box: ${box:+shown}"
exit "$status"
