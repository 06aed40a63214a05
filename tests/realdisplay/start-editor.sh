# Sourced by the real-display scripts: starts the editor given as $1 on the X display in
# $DISPLAY and returns once it has the keyboard and answers. Sets editor, work (a scratch
# folder removed on exit), pid and window. Every run has its own home and XDG folders inside
# the scratch folder, so no run restores another run's book or sees its recent files.
# start_editor [file] starts one more editor the same way. With "controls" as $2, the editors
# show their controls on an accessibility bus of the run's own, for click_control.
# The waits are generous: a loaded machine may take many seconds where an idle one takes a
# fraction of one, and a wait that ends early only fails the test.
. "$(dirname "${BASH_SOURCE[0]}")/clipboard.sh"
. "$(dirname "${BASH_SOURCE[0]}")/windows.sh"
editor=$1
work=$(mktemp -d)
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config" \
       XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; for p in $pids; do wait "$p" 2>/dev/null || true; done
      end_accessibility_bus; rm -rf "$work"' EXIT
[ "${2:-}" != controls ] || start_accessibility_bus

# Gives the window the keyboard; no window manager runs here.
focus_window() {
    local deadline=$((SECONDS + 30))
    xdotool windowfocus --sync "$1"
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ "$(xdotool getwindowfocus)" = "$1" ] && return 0
        sleep 0.1
    done
}

start_editor() {
    QT_QPA_PLATFORM=xcb "$editor" "$@" &
    pid=$!
    pids="$pids $pid"
    window=$(wait_window 120 main_window "$pid") || { echo "the editor's window never appeared" >&2; exit 1; }
    focus_window "$window"
    wait_until_exporting
}

# Ends the editor $pid as a desktop session would and waits until it is gone.
stop_editor() {
    kill -TERM "$pid"
    timeout 60 tail --pid="$pid" -f /dev/null
    wait "$pid" 2>/dev/null || true
}

# Writes a book near both of the pane's limits (16 MB, 250,000 lines at the narrowest window),
# dense with font and colour changes so that reading it takes a while: 11,000 paragraphs of
# 660 characters.
write_long_book() {
    local paragraph
    paragraph=$(for i in $(seq 20); do printf '<FONT COLOR="FF0000" FACE="2">Der alte Turm</FONT> von Tessaryn steht '; done)
    awk -v p="$paragraph" -v n=11000 'BEGIN { for (i = 0; i < n; i++) printf "%s<BR>\r\n", p }' >"$1"
}

# Presses key $2 in dialog window $1, waits until that window is no longer shown, and gives
# the keyboard to window $3 (the main window when none is named). Focusing the main window
# while the dialog is still up hands the focus back to the dialog, and without a window
# manager it is lost when the dialog closes.
answer_dialog() {
    local target=${3:-$window}
    focus_window "$1"
    xdotool key "$2"
    local deadline=$((SECONDS + 60))
    while xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; do
        [ "$SECONDS" -lt "$deadline" ] || { echo "dialog $1 stayed after $2" >&2; exit 1; }
        sleep 0.05
    done
    focus_window "$target"
}

# Names the editor's shown windows and the one with the keyboard, for a failure's report.
describe_windows() {
    local id
    for id in $(shown_windows "$pid"); do
        echo "  shown: $id $(window_type "$id") $(xdotool getwindowname "$id" 2>/dev/null)"
    done
    echo "  keyboard: $(xdotool getwindowfocus 2>/dev/null) $(xdotool getwindowfocus getwindowname 2>/dev/null)"
}

# Presses Escape in the progress dialog $dialog, waits until the editor shows no dialog titled
# $1, and gives the main window the keyboard again.
cancel_dialog() {
    focus_window "$dialog"
    xdotool key Escape
    wait_no_window 60 dialog_window "$pid" "$1" || { echo "the dialog \"$1\" stayed after Escape" >&2; exit 1; }
    focus_window "$window"
}

# Waits for the editor $pid to end after the moment $1 (date +%s%N) and what $2 names, at most
# 10 s, and prints the time it took.
expect_end() {
    local started=$1 ended
    timeout 10 tail --pid="$pid" -s 0.02 -f /dev/null || { echo "the editor did not end within 10 s after $2" >&2; exit 1; }
    ended=$(date +%s%N)
    wait "$pid" 2>/dev/null || true
    echo "$2 ended the editor in $(( (ended - started) / 1000000 )) ms"
}

# Waits until the clipboard holds something other than $1 and puts it in file $2.
wait_clipboard() {
    local deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        if timeout 5 xclip -o -selection clipboard >"$2" 2>/dev/null && [ -s "$2" ] && ! cmp -s "$1" "$2"; then
            return 0
        fi
        sleep 0.2
    done
    echo "the clipboard never changed from $1; it holds:" >&2
    cat "$2" >&2
    describe_windows >&2
    return 1
}

start_editor
