# Sourced by the real-display scripts: starts the editor given as $1 on the X display in
# $DISPLAY and returns once it has the keyboard and answers. Sets editor, work (a scratch
# folder removed on exit), pid and window.
editor=$1
work=$(mktemp -d)
QT_QPA_PLATFORM=xcb "$editor" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tessaryn Bucheditor$' | head -n 1)
# No window manager runs here, so give the window the keyboard directly.
xdotool windowfocus --sync "$window"
for _ in $(seq 100); do
    [ "$(xdotool getwindowfocus)" = "$window" ] && break
    sleep 0.1
done
# Ready once an export of the still empty book has reached the clipboard: the window then
# has the keyboard and its event loop runs.
ready=
for _ in $(seq 100); do
    xdotool key ctrl+e
    if timeout 5 xclip -o -selection clipboard >/dev/null 2>&1; then ready=1; break; fi
    sleep 0.2
done
[ -n "$ready" ] || { echo "the editor never answered Ctrl+E" >&2; exit 1; }
