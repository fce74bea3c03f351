#!/usr/bin/env bash
# The desktop notifier (libnotify) over a private session bus that can start no service:
# first with nothing and then a stand-in service owning org.freedesktop.Notifications (in the
# test program), then with Debian's notification-daemon under Xvfb. Then the xdg-open
# browser backend with a stand-in xdg-open. Nothing is skipped here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$(pwd)/build}
notifier="$build/platform_notifier"
browser="$build/platform_browser"
for p in "$notifier" "$browser"; do
  [ -x "$p" ] || { echo "missing $p" >&2; exit 1; }
done
daemon=/usr/lib/notification-daemon/notification-daemon
[ -x "$daemon" ] || { echo "missing $daemon (package notification-daemon)" >&2; exit 1; }

. scripts/lib/session.sh
private_session

echo "--- notifier: no service, then the stand-in service"
dbus-run-session --config-file="$bare_bus_config" -- "$notifier" --gtest_filter=-*RealDaemon*

echo "--- notifier: notification-daemon under Xvfb"
export NOTIFIER="$notifier" DAEMON="$daemon"
dbus-run-session --config-file="$bare_bus_config" -- xvfb-run -a bash -c '
  "$DAEMON" & daemon_pid=$!
  status=0
  VESPERLY_REAL_NOTIFICATION_DAEMON=1 "$NOTIFIER" --gtest_filter=*RealDaemon* || status=$?
  kill "$daemon_pid" 2>/dev/null || true
  wait "$daemon_pid" 2>/dev/null || true
  exit $status
'

echo "--- browser: xdg-open"
"$browser"
