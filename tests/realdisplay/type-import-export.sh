#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY, types a formatted book with keys and toolbar
# clicks, exports it (Ctrl+E), empties the book, imports the markup back from a clipboard that
# another program owns (Ctrl+I), exports again and compares the two clipboards byte for byte.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1" controls
timeout 5 xclip -o -selection clipboard >"$work/empty"
xdotool key ctrl+b

xdotool type --delay 30 'Das Buch der Schatten'
click_control Zentriert; click_control 'Kingthings Shadowed'; pick_colour r
# The font and colour commands leave the paragraph selected.
xdotool key End
xdotool key Return Return
xdotool type --delay 30 'Es war einmal ein Koenig. <b> & "Ende"'
xdotool key Return
click_control 'Bild einbinden'; click_control Rechts; click_control Handwritten; pick_colour h
xdotool key ctrl+e

wait_clipboard "$work/empty" "$work/first"
grep -q 'Ende' "$work/first" || { echo "the first export lacks the typed text:" >&2; cat -A "$work/first" >&2; exit 1; }
# The clicks landed: the formats are in the markup.
for expected in '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Das Buch der Schatten</FONT></DIV><BR>' \
                '<DIV ALIGN="RIGHT"><FONT COLOR="CCCCCC" FACE="5"><IMG SRC="test.dds" WIDTH="128" HEIGHT="128"></FONT></DIV><BR>'; do
    grep -qF "$expected" "$work/first" || { echo "missing in the first export: $expected" >&2; cat -A "$work/first" >&2; exit 1; }
done

# Another program owns the clipboard now, as when the markup comes from elsewhere. It keeps it
# until the editor takes it over with the export after the import: only then is the
# clipboard the editor's export again. A marker first takes the clipboard from the editor, so
# that the markup seen there next is the other program's.
printf 'nicht exportiert' >"$work/marker"
xclip -i -selection clipboard <"$work/marker"
wait_clipboard "$work/first" "$work/owned"
xclip -quiet -i -selection clipboard <"$work/first" >/dev/null 2>&1 &
owner=$!
pids="$pids $owner"
wait_clipboard "$work/marker" "$work/owned"
cmp -s "$work/first" "$work/owned" || { echo "the other program's clipboard is not the export" >&2; exit 1; }
xdotool key ctrl+b ctrl+a BackSpace ctrl+i
# Keys given while the import still runs are held back from the window, so Ctrl+E until the
# editor has taken the clipboard, then until it holds the markup.
taken_by_export() {
    xdotool key ctrl+e
    timeout 1 tail --pid="$owner" -f /dev/null
}
wait_for 60 taken_by_export || { echo "the editor never exported after the import" >&2; describe_windows >&2; exit 1; }
expect_clipboard "$work/first" ctrl+e
echo "import of the export exported again is the same markup ($(wc -c <"$work/first") bytes)"
