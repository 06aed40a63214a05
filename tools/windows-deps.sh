#!/usr/bin/env bash
# Builds what the Windows build links against, from Debian's own source packages, with the
# MinGW-w64 cross compiler: qtbase (Core, Gui, Widgets, Test, the windows and offscreen
# platform plugins) and Hunspell. They go into a cache folder outside the repository and are
# reused while the cache's stamp matches the source versions, the cross compiler and the recipe
# (this script and the CMake files it builds with).
#
#   tools/windows-deps.sh          prints the cache folder when done
#
# BUCH_WINDOWS_CACHE picks the folder (default: ~/.cache/tessaryn-bucheditor/windows).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. tools/packages.sh
# Run alone on a fresh machine, it needs the host Qt and the cross compiler first.
ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" >&2

cache=$(cmake -P cmake/WindowsCache.cmake)
# Debian's Qt is the cross build's host Qt (moc, rcc, uic), so both must be the same release.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
hunspell_version=$(dpkg-query -W -f='${Version}' libhunspell-dev)
mingw_version=$(dpkg-query -W -f='${Version} ' g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
recipe=$(cat tools/windows-deps.sh cmake/mingw-w64-x86_64.cmake cmake/WindowsCache.cmake | sha256sum | cut -c1-16)
stamp="qtbase $qt_version hunspell $hunspell_version mingw ${mingw_version% } recipe $recipe"
if [ -f "$cache/stamp" ] && [ "$(cat "$cache/stamp")" = "$stamp" ]; then
    echo "$cache"
    exit 0
fi

ensure_deb_src() {
    # apt-get source needs a deb-src entry for the archive the binaries came from.
    if apt-get source --print-uris qt6-base >/dev/null 2>&1; then
        return 0
    fi
    local entry=/etc/apt/sources.list.d/tessaryn-bucheditor-src.sources
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" tee "$entry" >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    "${sudo[@]}" apt-get update >&2
}
ensure_deb_src

echo "== Windows libraries: building qtbase $qt_version and Hunspell $hunspell_version into $cache" >&2
started=$(date +%s)
rm -rf "$cache"
mkdir -p "$cache"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source --only-source "qt6-base=$qt_version" "hunspell=$hunspell_version" >&2)
jobs=$(nproc)

# qtbase: only what the editor and its tests use. No OpenGL (the pane draws with the raster
# engine), no SQL, network, D-Bus, printing, XML or concurrency; PNG is the only image format
# the editor reads. Debian's source has no wintab, so no tablet events. direct2d stays (without
# it 6.4's windows platform plugin does not link), but not the Direct2D platform plugin, a second
# copy of the windows plugin that nothing starts. Widgets, dialogs and document formats the
# editor never shows are left out too: each is compile time on every fresh CI machine.
# Nothing in Qt calls HarfBuzz's font subsetter (only a PDF writer would): its seven sources are
# a thirtieth of the build, and the static library links the same without them.
sed -i '/src\/hb-subset[-a-z0-9]*\.cc/d' "$work"/qt6-base-*/src/3rdparty/harfbuzz-ng/CMakeLists.txt
cmake -S "$work"/qt6-base-*/ -B "$work/qt-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$cache/qt" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/"$(gcc -print-multiarch)"/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
    -DFEATURE_direct2d1_1=OFF \
    -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF -DFEATURE_mdiarea=OFF \
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF -DFEATURE_lcdnumber=OFF \
    -DFEATURE_fontcombobox=OFF -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF -DFEATURE_wizard=OFF \
    -DFEATURE_columnview=OFF -DFEATURE_undoview=OFF -DFEATURE_splashscreen=OFF \
    -DFEATURE_keysequenceedit=OFF -DFEATURE_commandlinkbutton=OFF -DFEATURE_toolbox=OFF \
    -DFEATURE_datawidgetmapper=OFF -DFEATURE_tablewidget=OFF -DFEATURE_textbrowser=OFF \
    -DFEATURE_systemtrayicon=OFF -DFEATURE_scroller=OFF -DFEATURE_undogroup=OFF -DFEATURE_undostack=OFF \
    -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownreader=OFF \
    -DFEATURE_textmarkdownwriter=OFF -DFEATURE_movie=OFF -DFEATURE_picture=OFF \
    -DFEATURE_imageformat_bmp=OFF -DFEATURE_imageformat_ppm=OFF -DFEATURE_imageformat_xbm=OFF \
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON >&2
cmake --build "$work/qt-build" --parallel "$jobs" >&2
cmake --install "$work/qt-build" >&2
# The installed toolchain file would point at this checkout's toolchain file; the editor's
# preset names ours directly, so nothing depends on where the repository was.

# Hunspell, a DLL of its own.
(
    cd "$work"/hunspell-*/
    ./configure --host=x86_64-w64-mingw32 --prefix="$cache/hunspell" \
        CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
        --enable-shared --disable-static --without-ui --without-readline --disable-nls >&2
    make -C src/hunspell -j "$jobs" >&2
    make -C src/hunspell install >&2
    mkdir -p "$cache/hunspell/lib/pkgconfig"
    cp hunspell.pc "$cache/hunspell/lib/pkgconfig/"
)

echo "$stamp" >"$cache/stamp"
echo "== Windows libraries built in $(( $(date +%s) - started )) s" >&2
echo "$cache"
