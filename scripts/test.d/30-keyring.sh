#!/usr/bin/env bash
# The device token store against the real Secret Service: a throwaway gnome-keyring in a
# private session bus, unlocked from standard input; then the same keyring locked; then a bus
# with no Secret Service at all. Nothing is skipped here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$(pwd)/build}
prog="$build/platform_keyring"
[ -x "$prog" ] || { echo "missing $prog" >&2; exit 1; }

. scripts/lib/session.sh
private_session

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
dbus-run-session --config-file="$bare_bus_config" -- env VESPERLY_KEYRING_MODE=absent "$prog" --gtest_filter=*NoSecretService*
