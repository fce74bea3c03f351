#!/usr/bin/env bash
# The libcurl cloud clients over real HTTPS against the stand-in cloud on 127.0.0.1 (the test
# makes its own CA and starts the stand-in itself).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$(pwd)/build}
prog="$build/platform_cloud_http"
[ -x "$prog" ] || { echo "missing $prog" >&2; exit 1; }
command -v node >/dev/null || { echo "node is needed for the stand-in cloud" >&2; exit 1; }
exec "$prog"
