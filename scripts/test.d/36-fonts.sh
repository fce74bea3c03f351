#!/usr/bin/env bash
# The interface's font aliases against this machine's real fontconfig and the fonts setup.sh
# installs: the web sources' font stacks resolved with and without the program's file.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$(pwd)/build}
prog="$build/platform_fonts"
[ -x "$prog" ] || { echo "missing $prog" >&2; exit 1; }
"$prog"
