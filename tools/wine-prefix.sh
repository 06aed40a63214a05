#!/usr/bin/env bash
# Makes the Wine prefix (a Windows user's folders and registry) the Windows build's tests run
# in: tools/wine-prefix.sh FOLDER. A fresh prefix draws "Segoe UI" and friends in a
# blackletter face, so the user interface fonts are mapped to DejaVu Sans; and it lacks the
# fonts every Windows has that the book fonts use, so Debian's look-alikes stand in for them.
set -uo pipefail
prefix=$1
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
replace() {
    DISPLAY= "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}
setup() {
    if [ ! -f "$prefix/system.reg" ]; then
        rm -rf "$prefix"
        # No display for setting up: nothing needs to be shown.
        DISPLAY= "$wine" wineboot --init || return
    fi
    local pair
    for pair in "Segoe UI=DejaVu Sans" "Segoe UI Semibold=DejaVu Sans" "MS Shell Dlg=DejaVu Sans" \
                "MS Shell Dlg 2=DejaVu Sans" "Microsoft Sans Serif=DejaVu Sans" \
                "Times New Roman=Liberation Serif" "Arial=Liberation Sans" "Courier New=Liberation Mono" \
                "Arial Black=Lato Black"; do
        replace "${pair%%=*}" "${pair#*=}" || return
    done
    /usr/lib/wine/wineserver -w
}
# Now and then a fresh prefix's first start fails ("could not load kernel32.dll") and leaves
# the prefix unusable; made again from nothing, it works.
for attempt in 1 2 3; do
    if setup; then
        echo "Wine prefix ready: $prefix"
        exit 0
    fi
    echo "Making the Wine prefix failed (attempt $attempt of 3): $prefix" >&2
    /usr/lib/wine/wineserver -k 2>/dev/null
    /usr/lib/wine/wineserver -w 2>/dev/null
    rm -rf "$prefix"
done
exit 1
