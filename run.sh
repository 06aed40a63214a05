#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")"
. tools/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"

# BUCH_WERROR=OFF: a build folder that ./test.sh configured keeps its warnings-as-errors otherwise.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUCH_WERROR=OFF >/dev/null
cmake --build build --target tessaryn-bucheditor

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "There is no display to show the editor on." >&2
    echo "To try it without one, run it under a virtual X server:" >&2
    echo "  xvfb-run -s '-screen 0 1280x1024x24' build/ui/tessaryn-bucheditor" >&2
    exit 1
fi
exec build/ui/tessaryn-bucheditor
