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
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

zip=$build/$name.zip
setup=$build/$name-setup.exe
[ -f "$zip" ] || fail "no $zip"
[ -f "$setup" ] || fail "no $setup"
listing=$(unzip -Z1 "$zip")
for file in tessaryn-bucheditor.exe qt.conf LICENSE.txt Anleitung.html Lizenzen/Bestandteile.txt Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
            libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll libssp-0.dll platforms/qwindows.dll \
            styles/qwindowsvistastyle.dll translations/qtbase_de.qm dictionaries/de_DE.aff \
            dictionaries/de_DE.dic fonts/Blankenburg_UNZ1A.ttf; do
    grep -qx "$name/$file" <<<"$listing" || fail "the zip lacks $file"
done
grep -q 'libhunspell-.*\.dll$' <<<"$listing" || fail "the zip lacks the Hunspell DLL"
for file in Qt6Test.dll platforms/qoffscreen.dll; do
    ! grep -qx "$name/$file" <<<"$listing" || fail "the zip holds $file, which only the tests need"
done
for file in README.txt README.md; do
    ! grep -qx "$name/$file" <<<"$listing" || fail "the zip holds the developers' $file"
done
echo "zip: $(grep -vc '/$' <<<"$listing") files, $(du -k "$zip" | cut -f1) KiB"

# Every file shipped beside the program is named under a component of Lizenzen/Bestandteile.txt,
# whose texts are all there: a DLL added without its licence fails here.
unpacked=$scratch/unpacked
unzip -q "$zip" -d "$unpacked"
licences=$unpacked/$name/Lizenzen
index=$(tr -d '\r' <"$licences/Bestandteile.txt")
covered=$(sed -n 's/^  Dateien: //p' <<<"$index" | tr ' ' '\n' | sed '/^$/d' | sort)
own=" tessaryn-bucheditor.exe qt.conf LICENSE.txt Anleitung.html "
shipped=0
while IFS= read -r file; do
    [[ "$file" == Lizenzen/* || "$own" == *" $file "* ]] && continue
    grep -qxF "$file" <<<"$covered" || fail "$file is shipped, but Lizenzen/Bestandteile.txt names no component and licence for it"
    shipped=$((shipped + 1))
done < <(cd "$unpacked/$name" && find . -type f | sed 's|^\./||' | sort)
while IFS= read -r file; do
    [ -f "$unpacked/$name/$file" ] || fail "Lizenzen/Bestandteile.txt names $file, which the zip does not hold"
done <<<"$covered"
components=$(grep -c '^[^ ].* (Debian: .*)$' <<<"$index")
[ "$(grep -c '^  Lizenz: .' <<<"$index")" -eq "$components" ] || fail "a component in Lizenzen/Bestandteile.txt names no licence"
[ "$(grep -c '^  Texte: .' <<<"$index")" -eq "$components" ] || fail "a component in Lizenzen/Bestandteile.txt names no texts"
for text in $(sed -n 's/^  Texte: //p' <<<"$index"); do
    [ -s "$licences/$text" ] || fail "Lizenzen/$text, named in Bestandteile.txt, is missing or empty"
done
# The font's licence asks for its copyright notice and licence text with every copy.
grep -q 'Copyright: 2009 Peter Wiegel' "$licences/Blankenburg-copyright.txt" || fail "the font's copyright notice is missing"
grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$licences/Blankenburg-copyright.txt" || fail "the font's licence text is missing"
grep -q 'GNU LESSER GENERAL PUBLIC LICENSE' "$licences/LGPL-3.txt" || fail "Qt's licence text is missing"
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$licences/GCC-copyright.txt" || fail "the GCC runtime's exception is missing"
# The guide lists every component.
while IFS= read -r component; do
    grep -qF "$component" "$unpacked/$name/Anleitung.html" || fail "the guide does not list \"$component\""
done < <(sed -n 's/^\([^ ].*\) (Debian: .*)$/\1/p' <<<"$index")
echo "licences: $components components cover the $shipped files shipped beside the program, each with its texts in Lizenzen/"

# The installer, silently, as the user of the Wine prefix.
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
reg_query() { "$wine" reg query "$@" 2>/dev/null | tr -d '\r'; }
classes='HKCU\Software\Classes'
app_key="$classes\\Applications\tessaryn-bucheditor.exe"
progid=TessarynBucheditor.Buch
types=(.txt .html .htm)
# Another program's entry in "Öffnen mit" for .txt, which the uninstaller must leave.
"$wine" reg add "$classes\\.txt\OpenWithProgids" /v Andere.Anwendung /t REG_NONE /f >/dev/null 2>&1
local_appdata=$(unix_path "$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")
programs=$(unix_path "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
target=$local_appdata/Programs/Tessaryn\ Bucheditor
rm -rf "$target"
"$wine" "$setup" /S
/usr/lib/wine/wineserver -w
[ -f "$target/tessaryn-bucheditor.exe" ] || fail "the installer put no program in $target"
[ -f "$target/Deinstallieren.exe" ] || fail "the installer wrote no uninstaller"
[ -f "$programs/Tessaryn Bucheditor.lnk" ] || fail "no Start-menu entry in $programs"
[ -f "$programs/Tessaryn Bucheditor – Anleitung.lnk" ] || fail "no Start-menu entry for the guide in $programs"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor'
reg_value() { reg_query "$uninstall_key" /v "$1" | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"; }
publisher=$(reg_value Publisher)
[ "$publisher" = "Die Entwickler des Tessaryn Bucheditors" ] || fail "the uninstall entry's publisher is \"$publisher\""
# The size "Apps & Features" shows, in KiB: what the installed files take.
estimated=$(reg_value EstimatedSize)
[[ "$estimated" == 0x* ]] || fail "the uninstall entry has no EstimatedSize"
estimated=$((estimated))
files_kib=$(find "$target" -type f -printf '%s\n' | awk '{ sum += $1 } END { print int(sum / 1024) }')
[ "$estimated" -ge $((files_kib * 95 / 100)) ] && [ "$estimated" -le $((files_kib * 105 / 100)) ] \
    || fail "EstimatedSize is $estimated KiB, the installed files take $files_kib KiB"
echo "installer: uninstall entry by \"$publisher\", $estimated KiB; Start-menu entries for the editor and its guide"
"$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor' /v DisplayVersion \
    2>/dev/null | tr -d '\r' | grep -q "$version" || fail "no uninstall entry with version $version"
# "Öffnen mit" offers the installed program for the book's types, and it is no type's default.
windows_target=$("$wine" winepath -w "$target" 2>/dev/null | tr -d '\r')
reg_query "$app_key\shell\open\command" /ve | grep -qF "\"$windows_target\\tessaryn-bucheditor.exe\" \"%1\"" \
    || fail "no open command for the installed program in $app_key"
reg_query "$classes\\$progid\shell\open\command" /ve | grep -qF "$windows_target\\tessaryn-bucheditor.exe" \
    || fail "no open command for $progid"
for type in "${types[@]}"; do
    reg_query "$app_key\SupportedTypes" /v "$type" | grep -q "$type" || fail "$type is not among the program's types"
    reg_query "$classes\\$type\OpenWithList\tessaryn-bucheditor.exe" >/dev/null || fail "no OpenWithList entry for $type"
    reg_query "$classes\\$type\OpenWithProgids" /v "$progid" | grep -q "$progid" || fail "no OpenWithProgids entry for $type"
    ! reg_query "$classes\\$type" /ve | grep -q "$progid" || fail "the installer made itself the default for $type"
done
echo "installer: \"Öffnen mit\" lists the editor for ${types[*]}"
installed=$(cd "$target" && find . -type f | sort)
zipped=$(cd "$unpacked/$name" && find . -type f | sort)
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
[ ! -e "$programs/Tessaryn Bucheditor – Anleitung.lnk" ] || fail "the guide's Start-menu entry stayed"
! "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TessarynBucheditor' >/dev/null 2>&1 \
    || fail "the uninstall entry stayed"
! reg_query "$app_key" >/dev/null || fail "$app_key stayed"
! reg_query "$classes\\$progid" >/dev/null || fail "$progid stayed"
for type in "${types[@]}"; do
    ! reg_query "$classes\\$type\OpenWithList\tessaryn-bucheditor.exe" >/dev/null || fail "the OpenWithList entry for $type stayed"
    ! reg_query "$classes\\$type\OpenWithProgids" /v "$progid" >/dev/null || fail "the OpenWithProgids entry for $type stayed"
done
reg_query "$classes\\.txt\OpenWithProgids" /v Andere.Anwendung >/dev/null || fail "the uninstaller removed another program's entry for .txt"
"$wine" reg delete "$classes\\.txt" /f >/dev/null 2>&1
rm -rf "$target"
echo "uninstaller removed what was installed, the \"Öffnen mit\" entries included, and kept the user's file and another program's entry"
