# Sourced by the real-display scripts: the X clipboard as the tests see it from outside, and
# the editor's recovery copies.

# Presses Ctrl+E until an export reaches the clipboard: the focused window then has the
# keyboard and its event loop runs. Another running editor's export may be on the clipboard
# already, so a marker goes there first and only a new export ends the wait; an editor still
# starting holds back the keys, and a test that typed on would lose them.
wait_until_exporting() {
    local marker='-- noch kein Export --' got
    printf '%s' "$marker" | timeout 5 xclip -selection clipboard -i >/dev/null 2>&1 || true
    local deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        xdotool key ctrl+e
        # An export lets go of the clipboard before it takes it with the new markup: a look
        # right after the key can find no owner. Look a few times before the next key.
        for _ in 1 2 3 4 5; do
            if got=$(timeout 5 xclip -o -selection clipboard 2>/dev/null) && [ "$got" != "$marker" ]; then return 0; fi
            sleep 0.2
        done
    done
    echo "the editor never answered Ctrl+E" >&2
    exit 1
}

# Waits until the clipboard holds exactly file $1 (copied to $1.actual), else shows the
# difference and fails. With a key $2, presses it before each look.
expect_clipboard() {
    local deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        [ -z "${2:-}" ] || xdotool key "$2"
        # Several looks a key: right after it the export may still be on its way.
        for _ in 1 2 3; do
            if timeout 5 xclip -o -selection clipboard >"$1.actual" 2>/dev/null && cmp -s "$1" "$1.actual"; then
                echo "clipboard holds the exact markup ($(wc -c <"$1.actual") bytes)"
                return 0
            fi
            sleep 0.2
        done
    done
    echo "clipboard differs from the expected markup:" >&2
    diff <(od -c "$1") <(od -c "$1.actual") >&2 || true
    exit 1
}

# Whether the clipboard holds exactly file $1.
clipboard_is() {
    timeout 5 xclip -o -selection clipboard 2>/dev/null | cmp -s "$1" -
}

# Waits until the recovery copies under the given folders have stopped changing: the newest
# is the same for three seconds running. They follow a second after the last change; on a
# loaded machine the write may take longer.
wait_until_copies_settle() {
    local last= now same=0 deadline=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$deadline" ]; do
        now=$(find "$@" -name 'kopie-*' -printf '%T@ %s %p\n' 2>/dev/null | sort | tail -n 1)
        if [ -n "$now" ] && [ "$now" = "$last" ]; then
            same=$((same + 1))
            [ "$same" -lt 3 ] || return 0
        else
            same=0
        fi
        last=$now
        sleep 1
    done
    echo "the recovery copies under $* never settled" >&2
    exit 1
}
