# Debian packages the editor needs, and a function that installs the missing ones.
# Sourced by run.sh and test.sh.

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libqt6svg6 qt6-translations-l10n
                libgl-dev fonts-liberation fonts-dejavu-core fonts-lato fonts-wine fonts-blankenburg
                libhunspell-dev hunspell-de-de libxcb1-dev librsvg2-bin)
# The real-display tests find the editor's controls on the accessibility bus (at-spi2-core, a
# session bus of their own, read from Python through GObject introspection).
TEST_PACKAGES=(xvfb xauth xdotool xclip x11-utils desktop-file-utils libbenchmark-dev
               clang libclang-rt-14-dev appstream dpkg-dev lintian devscripts hunspell-en-us valgrind man-db
               at-spi2-core dbus-daemon dbus-bin libglib2.0-bin python3-gi gir1.2-atspi-2.0 strace)
# The Windows build: the cross compiler, Wine to run the result, the installer maker, the
# pictures drawn to PNG and .ico, and what apt-get source needs to unpack Qt and Hunspell.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine64 nsis icoutils librsvg2-bin zip unzip dpkg-dev xz-utils
                  make perl)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    elif command -v sudo >/dev/null 2>&1; then
        sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    else
        echo "Please install the missing packages first:" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
}
