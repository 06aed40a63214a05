# Sourced by the real-display scripts: starts the editor given as $1 on the X display in
# $DISPLAY and returns once it has the keyboard and answers. Sets editor, work (a scratch
# folder removed on exit), pid and window. Every run has its own home and XDG folders inside
# the scratch folder, so no run restores another run's book or sees its recent files.
# start_editor [file] starts one more editor the same way.
. "$(dirname "${BASH_SOURCE[0]}")/clipboard.sh"
editor=$1
work=$(mktemp -d)
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
       XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; for p in $pids; do wait "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# Gives the window the keyboard; no window manager runs here.
focus_window() {
    xdotool windowfocus --sync "$1"
    for _ in $(seq 100); do
        [ "$(xdotool getwindowfocus)" = "$1" ] && return 0
        sleep 0.1
    done
}

start_editor() {
    QT_QPA_PLATFORM=xcb "$editor" "$@" &
    pid=$!
    pids="$pids $pid"
    window=
    for _ in $(seq 100); do
        window=$(xdotool search --all --onlyvisible --pid "$pid" --name 'Tessaryn Bucheditor$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.2
    done
    [ -n "$window" ] || { echo "the editor's window never appeared" >&2; exit 1; }
    focus_window "$window"
    wait_until_exporting
}

# Waits until the clipboard holds something other than $1 and puts it in file $2.
wait_clipboard() {
    for _ in $(seq 50); do
        if timeout 5 xclip -o -selection clipboard >"$2" 2>/dev/null && [ -s "$2" ] && ! cmp -s "$1" "$2"; then
            return 0
        fi
        sleep 0.2
    done
    echo "the clipboard never changed" >&2
    return 1
}

start_editor
