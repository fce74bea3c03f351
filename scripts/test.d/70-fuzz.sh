#!/usr/bin/env bash
# Every fuzz target for a short time (FUZZ_SECONDS, 30 s by default) on every run; any crash,
# leak, time-out or sanitizer report fails the suite. scripts/fuzz.sh runs them longer.
set -uo pipefail
cd "$(dirname "$0")/../.."
exec bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
