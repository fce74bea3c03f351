#!/usr/bin/env bash
# The Linux tray against a real session bus and a real X display: the StatusNotifierItem and
# its dbusmenu with a stand-in watcher, and the XEmbed icon docked into trayer and clicked
# with xdotool.
set -euo pipefail
cd "$(dirname "$0")/../.."
: "${BUILD_DIR:?BUILD_DIR must name the build folder}"

program="$BUILD_DIR/platform_tray"
if [ ! -x "$program" ]; then
  echo "45-tray: $program is missing (configure with the shell on and build platform_tray)" >&2
  exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 0700 "$scratch/runtime"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config" \
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
# No accessibility bus: it is started on demand and only adds noise here.
export NO_AT_BRIDGE=1

dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$program" --gtest_brief=1
