#!/usr/bin/env bash
# Checks, under Wine on the X display in $DISPLAY, that the installer and the uninstaller refuse
# while the installed editor runs (run silently: exit code 2, every file left as it was), and
# that the uninstaller, once the editor is closed, removes the program and keeps the recovery
# copies it made.
#   tools/windows-running-check.sh BUILD VERSION     (WINEPREFIX names the Wine prefix)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
setup=$build/tessaryn-bucheditor-$version-windows-x64-setup.exe
wine=/usr/lib/wine/wine64
fail() { echo "FAIL: $*" >&2; exit 1; }
editor=
work=$(mktemp -d)
trap '[ -n "$editor" ] && kill "$editor" 2>/dev/null; /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$(unix_path "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
target=$local_appdata/Programs/Tessaryn\ Bucheditor
copies=$local_appdata/tessaryn-bucheditor/Sicherungskopien
rm -rf "$target" "$local_appdata/tessaryn-bucheditor"
"$wine" "$setup" /S
/usr/lib/wine/wineserver -w
[ -f "$target/tessaryn-bucheditor.exe" ] || fail "the installer put no program in $target"
installed=$(cd "$target" && find . -type f | sort)

"$wine" "$target/tessaryn-bucheditor.exe" &
editor=$!
window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name 'Tessaryn Bucheditor$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "the installed editor's window never appeared"

windows_target=$("$wine" winepath -w "$target" 2>/dev/null | tr -d '\r')
# "_?=" keeps the uninstaller in place, so its exit code is its own. It takes the rest of the
# command line unquoted, which only a batch file gives it under Wine.
uninstall() {
    printf '@echo off\r\n"%s\\Deinstallieren.exe" /S _?=%s\r\nexit /b %%ERRORLEVEL%%\r\n' \
        "$windows_target" "$windows_target" >"$work/uninstall.cmd"
    "$wine" cmd /c "$("$wine" winepath -w "$work/uninstall.cmd" 2>/dev/null | tr -d '\r')"
}
status=0
uninstall || status=$?
[ "$status" -eq 2 ] || fail "the uninstaller ended with $status while the editor ran, not 2"
[ "$(cd "$target" && find . -type f | sort)" = "$installed" ] || fail "the uninstaller changed files while the editor ran"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor' >/dev/null 2>&1 \
    || fail "the uninstaller removed its entry while the editor ran"
status=0
"$wine" "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer ended with $status while the editor ran, not 2"
echo "installer and uninstaller refuse while the editor runs"

# Closed as the author would; its recovery copy is on disk by then.
# No window manager runs: the window gets the keyboard from xdotool.
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool key ctrl+q
wait "$editor" || true
editor=
/usr/lib/wine/wineserver -w
[ -d "$copies" ] || fail "the editor made no recovery folder in $copies"
uninstall || fail "the uninstaller failed once the editor had closed"
/usr/lib/wine/wineserver -w
# Run in place, the uninstaller cannot remove itself; Windows' own run copies it away first.
left=$(cd "$target" 2>/dev/null && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./Deinstallieren.exe " ] || fail "the uninstaller left files after the editor closed: $left"
[ -d "$copies" ] || fail "the uninstaller removed the recovery copies"
rm -rf "$target" "$local_appdata/tessaryn-bucheditor"
echo "the uninstaller removes the closed editor and keeps its recovery copies"
