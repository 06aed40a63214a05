#!/usr/bin/env bash
# Runs inside its own D-Bus session (dbus-run-session): starts the accessibility bus, starts the
# editor with its bridge to that bus, and reads every control from the bus as a screen reader
# does, before and after checked states change from the keyboard.
set -euo pipefail
here=$(dirname "$0")
for _ in $(seq 50); do
    gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress \
        >/dev/null 2>&1 && break
    sleep 0.2
done
# The bridge starts with the program only where a screen reader runs, unless asked for.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
. "$here/start-editor.sh" "$1"
xdotool key ctrl+b

"$here/accessibility-tree.py" "$pid" Links Kingthings >"$work/start.txt" || exit 1
echo "at the start, $(grep -c . "$work/start.txt") entries:"
cat "$work/start.txt"

# Right-aligned (Ctrl+R), Daedric from the format menu, the help shown (F1).
xdotool type --delay 30 'Turm'
xdotool key ctrl+r alt+f d End F1
"$here/accessibility-tree.py" "$pid" Rechts Daedric 'Hilfe anzeigen/ausblenden' >"$work/after.txt" || exit 1
echo "the states changed from the keyboard are read back from the bus"
