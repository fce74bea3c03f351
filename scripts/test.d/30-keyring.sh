#!/usr/bin/env bash
# The device token store against the real Secret Service: a throwaway gnome-keyring in a
# private session bus, unlocked from standard input; then the same keyring locked; then a bus
# with no Secret Service at all. Nothing is skipped here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$(pwd)/build}
prog="$build/platform_keyring"
[ -x "$prog" ] || { echo "missing $prog" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/home" "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
unset DISPLAY WAYLAND_DISPLAY

# The password goes in on standard input; a non-empty one makes the login collection.
password="throwaway-$RANDOM-$RANDOM"
export KEYRING_PASSWORD="$password" PROG="$prog"
dbus-run-session -- bash -c '
  set -euo pipefail
  printf %s "$KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  unset KEYRING_PASSWORD
  VESPERLY_KEYRING_MODE=unlocked "$PROG" --gtest_filter=-*Locked*:*NoSecretService*
  VESPERLY_KEYRING_MODE=locked "$PROG" --gtest_filter=*LockedKeyring*
'
unset KEYRING_PASSWORD
# A bus that can start no service: nothing owns org.freedesktop.secrets.
cat > "$work/bare-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/runtime</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-run-session --config-file="$work/bare-bus.conf" -- env VESPERLY_KEYRING_MODE=absent "$prog" --gtest_filter=*NoSecretService*
