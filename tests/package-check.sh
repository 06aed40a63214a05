#!/usr/bin/env bash
# Builds the Debian package from a finished build, checks its fields and files, runs lintian on
# it, extracts it into a scratch folder and starts the extracted program on the offscreen platform.
set -euo pipefail
build=$1
version=$2
id=org.tessaryn.bucheditor
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >/dev/null
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -s "${debs[0]}" ] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = tessaryn-bucheditor ] || fail "package name: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version: $(dpkg-deb -f "$deb" Version), not $version"
[ "$(dpkg-deb -f "$deb" Section)" = editors ] || fail "section: $(dpkg-deb -f "$deb" Section)"
grep -q '<.*@.*>' <<<"$(dpkg-deb -f "$deb" Maintainer)" || fail "no maintainer address"
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -ge 2 ] || fail "no long description: $description"
# Listed (translations, SVG plugins, fonts) and found by dpkg-shlibdeps (the Qt libraries).
depends=$(dpkg-deb -f "$deb" Depends)
for package in qt6-translations-l10n libqt6svg6 fonts-liberation fonts-lato fonts-wine fonts-blankenburg \
               libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -Eq "(^|, )libhunspell" <<<"$depends" || fail "Depends lacks the Hunspell library: $depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = "hunspell-de-de, fonts-noto-color-emoji" ] \
    || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

files=$(dpkg-deb -c "$deb" | awk '{print $NF}')
doc=./usr/share/doc/tessaryn-bucheditor
for file in ./usr/bin/tessaryn-bucheditor ./usr/share/applications/$id.desktop \
            ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/tessaryn-bucheditor.svg \
            $doc/copyright $doc/changelog.gz \
            ./usr/share/man/man1/tessaryn-bucheditor.1.gz ./usr/share/man/de/man1/tessaryn-bucheditor.1.gz \
            ./usr/share/tessaryn-bucheditor/anleitung.html; do
    grep -qx -- "$file" <<<"$files" || fail "package lacks $file"
done
# The developers' README is no part of the package.
! grep -qi 'readme' <<<"$files" || fail "the package holds a README: $(grep -i readme <<<"$files")"

# Debian's own check: any error or warning fails. Info tags are advice (the one left is the
# .comment section, which a plain strip keeps), except the hardening ones, which are info
# level but mean the flags Debian builds with are missing. The one override
# (resources/debian/lintian-overrides) is shown; hardening-check below stands behind it.
lintian_status=0
lintian --fail-on error,warning --display-info --show-overrides --tag-display-limit 0 "$deb" \
    >"$scratch/lintian" 2>&1 || lintian_status=$?
cat "$scratch/lintian"
[ "$lintian_status" -eq 0 ] || fail "lintian rejects the package"
! grep -E '^[EWIXP]: .*: hardening-' "$scratch/lintian" >/dev/null || fail "lintian finds the program built without hardening"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
grep -q "<id>$id</id>" "$root/usr/share/metainfo/$id.metainfo.xml" || fail "metainfo id is not $id"
# The newest changelog entry and the manual pages are for this version.
changelog=$(zcat "$root/usr/share/doc/tessaryn-bucheditor/changelog.gz" | head -n 1)
[[ $changelog == "tessaryn-bucheditor ($version) "* ]] || fail "changelog starts with: $changelog"
for page in usr/share/man/man1 usr/share/man/de/man1; do
    grep -q "^\.TH TESSARYN-BUCHEDITOR 1 .*\"Tessaryn Bucheditor $version\"" \
        <(zcat "$root/$page/tessaryn-bucheditor.1.gz") || fail "$page/tessaryn-bucheditor.1.gz is not for $version"
done
# The icon theme's usual PNG sizes (48 its least), each drawn at its size.
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/tessaryn-bucheditor.png
    [ -s "$png" ] || fail "package lacks the ${size}x${size} PNG icon"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    measured=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}')
    [ "$measured" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $measured"
done
# The manual pages read without a warning in the C locale too (no character the terminal lacks).
for page in usr/share/man/man1 usr/share/man/de/man1; do
    warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$root/$page/tessaryn-bucheditor.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page/tessaryn-bucheditor.1.gz under LC_ALL=C: $warnings"
    zcat "$root/$page/tessaryn-bucheditor.1.gz" | grep -q 'anleitung\.html' || fail "$page does not name the guide"
done
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "metainfo states no GPL-3.0-or-later licence"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$root/usr/share/metainfo/$id.metainfo.xml" \
    || fail "metainfo does not launch $id.desktop"
# Desktops offer the editor in "Öffnen mit" for the book's file types, and make it no default.
grep -qx 'MimeType=text/plain;text/html;' "$root/usr/share/applications/$id.desktop" \
    || fail "the desktop entry declares no text/plain and text/html"
for type in text/plain text/html; do
    grep -q "<mediatype>$type</mediatype>" "$root/usr/share/metainfo/$id.metainfo.xml" \
        || fail "metainfo does not provide $type"
done
! grep -q mimeapps <<<"$files" || fail "the package sets default applications"

# The protections of Debian's build flags in the packaged program: stack protector, fortified
# libc calls, PIE, RELRO and BIND_NOW. Control-flow protection is checked on our own objects:
# Debian 12's C start files carry no CET marker, so no program linked there gets one (the
# system's own /usr/bin/ls has none either), whatever its code was compiled with.
skip_fortify=()
[ "${BUCH_UNFORTIFIED:-0}" = 1 ] && skip_fortify=(--nofortify)
hardening-check --nocfprotection "${skip_fortify[@]}" "$root/usr/bin/tessaryn-bucheditor" >&2 \
    || fail "hardening-check finds protections missing in the packaged program"
if [ "$(dpkg --print-architecture)" = amd64 ]; then
    objects=$(find "$build/book" "$build/spell" "$build/ui" -name '*.o')
    [ -n "$objects" ] || fail "no object files in $build"
    for object in $objects; do
        notes=$(readelf -n "$object")
        grep -q 'x86 feature: IBT, SHSTK' <<<"$notes" || fail "$object has no control-flow protection"
    done
fi

if ldd "$root/usr/bin/tessaryn-bucheditor" | grep -q 'not found'; then
    fail "libraries missing: $(ldd "$root/usr/bin/tessaryn-bucheditor" | grep 'not found')"
fi

# Still running after five seconds means it started; the timeout then ends it.
status=0
QT_QPA_PLATFORM=offscreen timeout -s TERM 5 "$root/usr/bin/tessaryn-bucheditor" >"$scratch/log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$scratch/log" >&2; fail "the extracted program ended with status $status"; }
# A dock pairs the window with its launcher by the window's class: the desktop entry names the
# class the extracted program's window really has, as the X server reports it.
wm_class=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
[ -n "$wm_class" ] || fail "the desktop entry has no StartupWMClass"
window_class=$(XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config HOME=$scratch \
    xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
        "$1" & editor=$!
        window=$(timeout 60 xdotool search --sync --onlyvisible --pid "$editor" | head -n 1)
        [ -n "$window" ] && xprop -id "$window" WM_CLASS
        kill "$editor"; wait "$editor" 2>/dev/null || true' _ "$root/usr/bin/tessaryn-bucheditor")
# WM_CLASS(STRING) = "instance", "class"
[ "$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$window_class")" = "$wm_class" ] \
    || fail "the window's class is not the desktop entry's $wm_class: ${window_class:-no window}"
echo "package $(basename "$deb") built, complete and starts; its window's class is $wm_class"
