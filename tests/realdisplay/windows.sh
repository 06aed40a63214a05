# Sourced by the real-display scripts (through start-editor.sh) and bench/soak.sh: the editor's
# windows found by what they are, and its controls by their accessible names. A window is the
# editor's when it belongs to the editor's process and carries the editor's class; the main
# window is its normal window that belongs to no other, a dialog is a window of dialog type.
# Titles are compared as plain strings: xdotool's name patterns are regular expressions that
# do not know UTF-8, so a pattern with an umlaut may match every window.
realdisplay=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
editor_class=tessaryn-bucheditor

# The shown top-level windows of process $1, one id a line.
shown_windows() {
    xdotool search --all --onlyvisible --pid "$1" 2>/dev/null || true
}

# The type of window $1 as the toolkit declares it: NORMAL, DIALOG, POPUP_MENU, …
window_type() {
    xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | sed -n 's/^_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_\([A-Z_]*\).*/\1/p'
}

# Whether window $1 carries the editor's class.
is_editor_window() {
    xprop -id "$1" WM_CLASS 2>/dev/null | grep -qx "WM_CLASS(STRING) = \"$editor_class\", \"[^\"]*\""
}

# The window that window $1 belongs to (its WM_TRANSIENT_FOR), in decimal; empty for none.
owner_of() {
    local owner
    owner=$(xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | sed -n 's/^WM_TRANSIENT_FOR(WINDOW): window id # \(0x[0-9a-f]*\)$/\1/p')
    [ -z "$owner" ] || printf '%d\n' "$owner"
}

# Prints the main window of the editor $1, if it shows one.
main_window() {
    local id
    for id in $(shown_windows "$1"); do
        if is_editor_window "$id" && [ "$(window_type "$id")" = NORMAL ] && [ -z "$(owner_of "$id")" ]; then
            echo "$id"
            return 0
        fi
    done
}

# Prints the shown dialog of the editor $1 titled exactly $2, if there is one; with $3, only
# one that belongs to window $3.
dialog_window() {
    local id
    for id in $(shown_windows "$1"); do
        if is_editor_window "$id" && [ "$(window_type "$id")" = DIALOG ] \
           && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$2" ] \
           && { [ -z "${3:-}" ] || [ "$(owner_of "$id")" = "$3" ]; }; then
            echo "$id"
            return 0
        fi
    done
}

# Prints the shown drop-down or pop-up menu of the editor $1, if there is one: a window of the
# editor that the window manager is not to handle (override-redirect) and that belongs to
# another of its windows.
menu_window() {
    local id
    for id in $(shown_windows "$1"); do
        if is_editor_window "$id" && [ -n "$(owner_of "$id")" ] \
           && xwininfo -id "$id" 2>/dev/null | grep -qx '  Override Redirect State: yes'; then
            echo "$id"
            return 0
        fi
    done
}

# Runs "$2 …" (a function that prints a window) until it prints one, at most $1 seconds, and
# prints that window; fails when none came.
wait_window() {
    local deadline=$((SECONDS + $1)) id
    shift
    while :; do
        id=$("$@")
        [ -z "$id" ] || { echo "$id"; return 0; }
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Whether "$1 …" prints nothing.
prints_nothing() {
    [ -z "$("$@")" ]
}

# Waits at most $1 seconds until "$2 …" prints no window.
wait_no_window() {
    local seconds=$1
    shift
    wait_for "$seconds" prints_nothing "$@"
}

# Runs "$2 …" until it succeeds, at most $1 seconds; fails when it never did.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}

# Whether window $1 is titled exactly $2.
title_is() {
    [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]
}

# Whether process $1 has ended.
ended() {
    ! kill -0 "$1" 2>/dev/null
}

# Starts a session bus of this run's own with the accessibility bus on it, so that the
# editors started afterwards show their controls to find-control.py. No desktop here turns
# the toolkit's accessibility on, so the environment does. Its daemons end with the run
# (end_accessibility_bus).
bus_pid= launcher_pid=
start_accessibility_bus() {
    # A child of the script, not a daemon of its own: whatever ends the run ends the bus too.
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus-address" 2>"$work/dbus.log" &
    bus_pid=$!
    wait_for 30 test -s "$work/bus-address" || { cat "$work/dbus.log" >&2; echo "no session bus" >&2; exit 1; }
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
    export DBUS_SESSION_BUS_ADDRESS QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    # Started before the editor: the toolkit joins an accessibility bus only if one is there.
    dbus-send --session --print-reply --reply-timeout=60000 --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null || { echo "the accessibility bus did not start" >&2; exit 1; }
    launcher_pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
                       org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.Bus | sed -n 's/^ *uint32 //p')
}

# Ends the session bus; the accessibility bus's launcher then ends its own daemons and itself.
end_accessibility_bus() {
    [ -n "$bus_pid" ] || return 0
    kill "$bus_pid" 2>/dev/null || true
    wait "$bus_pid" 2>/dev/null || true
    if [ -n "$launcher_pid" ] && ! timeout 10 tail --pid="$launcher_pid" -f /dev/null; then
        kill "$launcher_pid" 2>/dev/null || true
    fi
    bus_pid= launcher_pid=
}

# Clicks the centre of the control named $1 (its accessible name, exactly) in the editor
# $pid, with the pointer.
click_control() {
    local at x y
    at=$("$realdisplay/find-control.py" "$pid" "$1" 60)
    read -r x y <<<"$at"
    xdotool mousemove "$x" "$y" click 1
}

# Picks a book colour as a person does: clicks the colour button, waits for its drop-down,
# presses the colour's access letter $1 and waits until the drop-down is gone.
pick_colour() {
    click_control 'Farbe wählen'
    wait_window 60 menu_window "$pid" >/dev/null || { echo "the colour drop-down never opened" >&2; exit 1; }
    xdotool key "$1"
    wait_no_window 60 menu_window "$pid" || { echo "the colour drop-down stayed open after $1" >&2; exit 1; }
}
