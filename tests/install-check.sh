#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the freedesktop files land where
# desktops look for them, and that the desktop entry and the AppStream metainfo are valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
desktop=share/applications/org.tessaryn.bucheditor.desktop
for file in bin/tessaryn-bucheditor "$desktop" share/metainfo/org.tessaryn.bucheditor.metainfo.xml \
            share/icons/hicolor/scalable/apps/tessaryn-bucheditor.svg \
            share/doc/tessaryn-bucheditor/copyright share/doc/tessaryn-bucheditor/changelog.gz \
            share/man/man1/tessaryn-bucheditor.1.gz share/man/de/man1/tessaryn-bucheditor.1.gz \
            share/icons/hicolor/48x48/apps/tessaryn-bucheditor.png share/tessaryn-bucheditor/anleitung.html; do
    [ -s "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/tessaryn-bucheditor" ]
desktop-file-validate "$prefix/$desktop"
grep -qx 'Exec=tessaryn-bucheditor %f' "$prefix/$desktop"
grep -qx 'Icon=tessaryn-bucheditor' "$prefix/$desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/org.tessaryn.bucheditor.metainfo.xml"
echo "installed and valid"
