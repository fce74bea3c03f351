#!/bin/sh
# Runs inside the harness's private session in place of the program: notes the session's bus
# and display for the tray tests (which talk to the program's tray from outside), then becomes
# the test build.
set -eu
: "${VESPERLY_TRAY_SESSION_FILE:?}"
: "${VESPERLY_TRAY_PROGRAM:?}"
tmp="$VESPERLY_TRAY_SESSION_FILE.tmp"
printf '{"bus": "%s", "display": "%s", "xauthority": "%s"}\n' \
  "$DBUS_SESSION_BUS_ADDRESS" "$DISPLAY" "${XAUTHORITY:-}" > "$tmp"
mv "$tmp" "$VESPERLY_TRAY_SESSION_FILE"
exec "$VESPERLY_TRAY_PROGRAM" "$@"
