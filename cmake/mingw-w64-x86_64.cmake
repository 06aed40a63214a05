# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads, as std::thread
# needs them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BUCH_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BUCH_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BUCH_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${BUCH_MINGW}-windres)
set(CMAKE_AR ${BUCH_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BUCH_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")

# The libraries built by tools/windows-deps.sh, when there are any yet.
include(${CMAKE_CURRENT_LIST_DIR}/WindowsCache.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BUCH_WINDOWS_CACHE)

set(CMAKE_FIND_ROOT_PATH /usr/${BUCH_MINGW} ${BUCH_WINDOWS_CACHE}/qt ${BUCH_WINDOWS_CACHE}/hunspell)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's Qt of the same release runs moc, rcc and uic on the build machine.
set(QT_HOST_PATH /usr CACHE PATH "")
set(ENV{PKG_CONFIG_LIBDIR} "${BUCH_WINDOWS_CACHE}/hunspell/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
