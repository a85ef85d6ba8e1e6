#!/usr/bin/env bash
# Installs what is needed, builds, and runs ZELK Tool. Arguments go to the application: --demo
# connects to a built-in demo device, --screenshot shot.png saves the main window and exits.
# Without a display it runs under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
APP="${ZELK_BUILD_DIR:-build}/zelk-tool"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$APP" "$@"
fi
exec "$APP" "$@"
