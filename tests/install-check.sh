#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks the freedesktop files land where
# desktops look for them, and that the desktop entry is valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/tessaryn-bucheditor share/applications/tessaryn-bucheditor.desktop \
            share/icons/hicolor/scalable/apps/tessaryn-bucheditor.svg; do
    [ -s "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
[ -x "$prefix/bin/tessaryn-bucheditor" ]
desktop-file-validate "$prefix/share/applications/tessaryn-bucheditor.desktop"
grep -qx 'Exec=tessaryn-bucheditor' "$prefix/share/applications/tessaryn-bucheditor.desktop"
grep -qx 'Icon=tessaryn-bucheditor' "$prefix/share/applications/tessaryn-bucheditor.desktop"
echo "installed and valid"
