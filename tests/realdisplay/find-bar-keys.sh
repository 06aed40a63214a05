#!/usr/bin/env bash
# Starts the editor on the X display in $DISPLAY and uses the find bar by keys alone: Ctrl+E
# exports with the caret in the search field and in the replacement field (where the line edit
# would take it as "end of line"), and the bar, opened while the source pane shows, replaces in
# the book.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
# Starting left the source pane in front; the typing goes into the book behind it.
xdotool type --delay 30 'Ein Wald im Wald'
xdotool key ctrl+f
xdotool type --delay 30 'Wald'
xdotool key ctrl+e
printf '%s\r\n' '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Ein Wald im Wald</FONT></DIV><BR>' >"$work/expected"
expect_clipboard "$work/expected"

xdotool key ctrl+h Tab
xdotool type --delay 30 'Baum'
xdotool key alt+a
printf '%s\r\n' '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Ein Baum im Baum</FONT></DIV><BR>' >"$work/expected"
# Ctrl+E again before each look: a press that came while the editor still took Alt as held
# would not export.
expect_clipboard "$work/expected" ctrl+e
