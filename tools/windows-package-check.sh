#!/usr/bin/env bash
# Checks the Windows packages of a build folder: the zip holds the program and all it needs
# and nothing only the tests use; the installer, run silently under Wine, installs it for the
# user with a Start-menu entry and an uninstaller that removes exactly what it installed.
#   tools/windows-package-check.sh BUILD VERSION     (WINEPREFIX names the Wine prefix)
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2
name=tessaryn-bucheditor-$version-windows-x64
wine=/usr/lib/wine/wine64
fail() { echo "FAIL: $*" >&2; exit 1; }

zip=$build/$name.zip
setup=$build/$name-setup.exe
[ -f "$zip" ] || fail "no $zip"
[ -f "$setup" ] || fail "no $setup"
listing=$(unzip -Z1 "$zip")
for file in tessaryn-bucheditor.exe qt.conf LICENSE.txt README.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
            libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll \
            styles/qwindowsvistastyle.dll translations/qtbase_de.qm dictionaries/de_DE.aff \
            dictionaries/de_DE.dic fonts/Blankenburg_UNZ1A.ttf; do
    grep -qx "$name/$file" <<<"$listing" || fail "the zip lacks $file"
done
grep -q 'libhunspell-.*\.dll$' <<<"$listing" || fail "the zip lacks the Hunspell DLL"
for file in Qt6Test.dll platforms/qoffscreen.dll; do
    ! grep -qx "$name/$file" <<<"$listing" || fail "the zip holds $file, which only the tests need"
done
echo "zip: $(grep -vc '/$' <<<"$listing") files, $(du -k "$zip" | cut -f1) KiB"

# The installer, silently, as the user of the Wine prefix.
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
local_appdata=$(unix_path "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
programs=$(unix_path "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
target=$local_appdata/Programs/Tessaryn\ Bucheditor
rm -rf "$target"
"$wine" "$setup" /S
/usr/lib/wine/wineserver -w
[ -f "$target/tessaryn-bucheditor.exe" ] || fail "the installer put no program in $target"
[ -f "$target/Deinstallieren.exe" ] || fail "the installer wrote no uninstaller"
[ -f "$programs/Tessaryn Bucheditor.lnk" ] || fail "no Start-menu entry in $programs"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor' /v DisplayVersion \
    2>/dev/null | tr -d '\r' | grep -q "$version" || fail "no uninstall entry with version $version"
installed=$(cd "$target" && find . -type f | sort)
zipped=$(cd "$(mktemp -d)" && unzip -q "$zip" && cd "$name" && find . -type f | sort)
[ "$(grep -v '^./Deinstallieren.exe$' <<<"$installed")" = "$zipped" ] || fail "the installer installed other files than the zip holds"
echo "installer: $(du -k "$setup" | cut -f1) KiB, installed $(wc -l <<<"$installed") files for the user"

# A file of the user's in the program's folder survives the uninstaller. "_?=" keeps the
# uninstaller in place, so it runs to its end before it returns.
echo "Notizen" >"$target/notizen.txt"
"$wine" "$target/Deinstallieren.exe" /S "_?=$("$wine" winepath -w "$target" 2>/dev/null | tr -d '\r')"
/usr/lib/wine/wineserver -w
left=$(cd "$target" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./notizen.txt " ] || fail "the uninstaller left or removed the wrong files: $left"
[ ! -e "$programs/Tessaryn Bucheditor.lnk" ] || fail "the Start-menu entry stayed"
! "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor' >/dev/null 2>&1 \
    || fail "the uninstall entry stayed"
rm -rf "$target"
echo "uninstaller removed what was installed and kept the user's file"
