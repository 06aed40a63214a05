#!/usr/bin/env bash
# Starts the editor at several scale factors on the 1280 by 1024 virtual screen: it opens at
# its designed size where that fits, and else no larger than the screen, so nothing of it,
# the status bar included, lies off the screen.
set -euo pipefail
. "$(dirname "$0")/start-editor.sh" "$1"
screen_width=1280 screen_height=1024
check_window() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo "scale $1: ${WIDTH}x${HEIGHT} at $X,$Y"
    if [ $((X + WIDTH)) -gt $screen_width ] || [ $((Y + HEIGHT)) -gt $screen_height ] || [ "$X" -lt 0 ] || [ "$Y" -lt 0 ]; then
        echo "at scale $1 the window reaches off the ${screen_width}x${screen_height} screen" >&2
        exit 1
    fi
}
check_window 1
designed_width=$WIDTH designed_height=$HEIGHT
[ "$designed_width" = 736 ] || { echo "at scale 1 the window is $designed_width wide, not 736" >&2; exit 1; }
stop_editor

export QT_SCALE_FACTOR=1.5
start_editor
check_window 1.5
# 1.5 times the design fits: the window keeps it (half a pixel rounds either way).
wanted_height=$((designed_height * 3 / 2))
[ "$WIDTH" = 1104 ] && [ "$HEIGHT" -ge "$wanted_height" ] && [ "$HEIGHT" -le $((wanted_height + 1)) ] ||
    { echo "at scale 1.5 the window is not its designed size" >&2; exit 1; }
stop_editor

export QT_SCALE_FACTOR=2
start_editor
check_window 2
# Twice the design does not fit: the window takes the whole screen, and still answers.
[ "$WIDTH" = $screen_width ] && [ "$HEIGHT" = $screen_height ] ||
    { echo "at scale 2 the window does not use the screen" >&2; exit 1; }
xdotool type --delay 30 'Passt'
xdotool key ctrl+e
printf '%s\r\n' '<DIV ALIGN="LEFT"><FONT COLOR="000000" FACE="1">Passt</FONT></DIV><BR>' >"$work/expected"
expect_clipboard "$work/expected"
