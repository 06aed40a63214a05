#!/usr/bin/env bash
# Formats a book of four paragraphs with the keyboard alone, through the menus' access letters
# and shortcuts, with no pointer event at all, and compares the export byte for byte.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
xdotool key ctrl+b
xdotool type --delay 30 'Das Buch der Schatten'
# Format: Zentriert, Kingthings Shadowed, Farbe → Rot; End leaves the paragraph's selection.
xdotool key alt+f z alt+f s alt+f f r End
xdotool key Return Return
xdotool type --delay 30 'Es war einmal ein König.'
xdotool key ctrl+l alt+f k alt+f f s End
xdotool key Return
# Bild einbinden, right with Ctrl+R, Handwritten, Farbe → Hellgrau.
xdotool key alt+f b ctrl+r alt+f h alt+f f h End
# Alt with letters that open nothing types nothing.
xdotool key alt+v alt+q
xdotool key ctrl+e

printf '%s\r\n' \
    '<DIV ALIGN="CENTER"><FONT COLOR="FF0000" FACE="2">Das Buch der Schatten</FONT></DIV><BR>' \
    '<BR>' \
    '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Es war einmal ein König.</FONT></DIV><BR>' \
    '<DIV ALIGN="RIGHT"><FONT COLOR="CCCCCC" FACE="5"><IMG SRC="test.dds" WIDTH="128" HEIGHT="128"></FONT></DIV><BR>' \
    >"$work/expected"
# The ö is one byte in the game's code page, two here.
expect_clipboard "$work/expected"
