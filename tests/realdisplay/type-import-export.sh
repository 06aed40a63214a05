#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY, types a formatted book with keys and toolbar
# clicks, exports it (Ctrl+E), empties the book, imports the markup back from a clipboard that
# another program owns (Ctrl+I), exports again and compares the two clipboards byte for byte.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
xdotool key ctrl+b

# Toolbar buttons by their centres: an 8 pixel gap, then buttons 23 pixels wide with 23 pixel
# gaps between the groups, in the row below the menu bar.
eval "$(xdotool getwindowgeometry --shell "$window")"
row=$((Y + 36))
click() { xdotool mousemove "$((X + $1))" "$row" click 1; sleep 0.3; }
centre=42 right=65 shadowed=134 handwritten=203 colour=249 image=295

xdotool type --delay 30 'Das Buch der Schatten'
click $centre; click $shadowed; click $colour; xdotool key r; sleep 0.3
# The font and colour commands leave the paragraph selected.
xdotool key End
xdotool key Return Return
xdotool type --delay 30 'Es war einmal ein Koenig. <b> & "Ende"'
xdotool key Return
click $image; click $right; click $handwritten; click $colour; xdotool key h; sleep 0.3
xdotool key ctrl+e

first=
for _ in $(seq 50); do
    if timeout 5 xclip -o -selection clipboard >"$work/first" 2>/dev/null && grep -q 'Ende' "$work/first"; then first=1; break; fi
    sleep 0.2
done
[ -n "$first" ] || { echo "the first export never reached the clipboard" >&2; exit 1; }
# The clicks landed: the formats are in the markup.
for expected in '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Das Buch der Schatten</FONT></DIV><BR>' \
                '<DIV ALIGN="RIGHT"><FONT COLOR="CCCCCC" FACE="5"><IMG SRC="test.dds" WIDTH="128" HEIGHT="128"></FONT></DIV><BR>'; do
    grep -qF "$expected" "$work/first" || { echo "missing in the first export: $expected" >&2; cat -A "$work/first" >&2; exit 1; }
done

# Another program owns the clipboard now, as when the markup comes from elsewhere.
xclip -i -selection clipboard <"$work/first"
sleep 0.5
xdotool key ctrl+b ctrl+a BackSpace ctrl+i
sleep 2
printf 'not exported' | xclip -i -selection clipboard
sleep 0.5
xdotool key ctrl+e

for _ in $(seq 50); do
    if timeout 5 xclip -o -selection clipboard >"$work/second" 2>/dev/null && ! cmp -s "$work/second" <(printf 'not exported'); then
        if cmp -s "$work/first" "$work/second"; then
            echo "import of the export exported again is the same markup ($(wc -c <"$work/first") bytes)"
            exit 0
        fi
        break
    fi
    sleep 0.2
done
echo "the second export differs from the first:" >&2
diff <(od -c "$work/first") <(od -c "$work/second") >&2 || true
exit 1
