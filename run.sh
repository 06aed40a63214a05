#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

# A folder of its own: ./test.sh builds in build/ with warnings as errors and other flags, and
# sharing one folder made each rebuild the other's objects.
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=OFF >/dev/null
cmake --build build-run --target tessaryn-bucheditor

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display to show the editor on." >&2
    echo "To try it without one, run it under a virtual X server:" >&2
    echo "  xvfb-run -s '-screen 0 1280x1024x24' build-run/ui/tessaryn-bucheditor" >&2
    exit 1
fi
exec build-run/ui/tessaryn-bucheditor
