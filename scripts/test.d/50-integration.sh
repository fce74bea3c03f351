#!/usr/bin/env bash
# Integration tests: the test build of the program, for real, under its own session bus,
# keyring and X display (tests/integration/harness.py), against stand-ins on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/../.."
export BUILD_DIR="${BUILD_DIR:-$(pwd)/build}"
if [ ! -x "$BUILD_DIR/vesperly-desktop-test" ]; then
  echo "integration: $BUILD_DIR/vesperly-desktop-test is not built" >&2
  exit 1
fi
cd tests/integration
# Each test file runs in its own interpreter so one that hangs or crashes cannot take the
# others with it; the harness gives every wait a deadline.
status=0
for t in test_*.py; do
  [ -e "$t" ] || continue
  echo "--- integration: $t"
  if ! timeout 900 python3 -m unittest -v "${t%.py}"; then
    status=1
  fi
done
exit $status
