#!/usr/bin/env bash
# Starts the built application. Without a display it says how to run it under a virtual one.
set -euo pipefail
app="build/Tesmerin.app/Contents/MacOS/Tesmerin"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found. Tesmerin is a desktop application; on a machine without a desktop run it as:" >&2
    echo "  xvfb-run -a $app" >&2
    exit 1
fi
exec "$app" "$@"
