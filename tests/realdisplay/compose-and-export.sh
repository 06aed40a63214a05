#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY, pastes decomposed text, a C1 control and
# characters the game cannot show from a clipboard that another program owns (Ctrl+V), types a
# combining mark after its letter, and exports (Ctrl+E): the markup holds the text composed,
# without the control, and with the unshowable characters as the pane holds them.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
xdotool key ctrl+b ctrl+a BackSpace

printf 'Ko\xcc\x88nig \xe2\x86\x92 \xce\xa9 a\xc2\x85b' | xclip -i -selection clipboard
sleep 0.5
xdotool key ctrl+v
xdotool key Return
xdotool type --delay 60 'Ba'
# U+0308 COMBINING DIAERESIS, typed on its own after the a.
xdotool type --delay 60 "$(printf '\xcc\x88')"
xdotool type --delay 60 'r'

printf '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">K\xc3\xb6nig \xe2\x86\x92 \xce\xa9 ab</FONT></DIV><BR>\r\n<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">B\xc3\xa4r</FONT></DIV><BR>\r\n' >"$work/expected"
expect_clipboard "$work/expected" ctrl+e
