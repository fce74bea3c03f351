#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero when any suite fails.
#
# Suites: the CTest unit suites of the build, then every scripts/test.d/*.sh in name order
# (web, integration, sanitizer and fuzz suites). Each suite script gets the build folder in
# BUILD_DIR and exits non-zero on failure; every suite runs even when an earlier one failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }

export BUILD_DIR="${BUILD_DIR:-$root/build}"
jobs=$(nproc)

if [ -f web/package.json ]; then
  (cd web && npm run --silent build) || { echo "web build failed" >&2; exit 1; }
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLY_WERROR=ON >/dev/null \
  || { echo "cmake configure failed" >&2; exit 1; }
cmake --build "$BUILD_DIR" -j "$jobs" || { echo "build failed" >&2; exit 1; }

passed=0
failed=0
failed_names=()
run_suite() {
  local name=$1
  shift
  echo "=== suite: $name"
  local start=$SECONDS
  if "$@"; then
    passed=$((passed + 1))
    echo "=== suite $name passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    echo "=== suite $name FAILED ($((SECONDS - start)) s)"
  fi
}

run_suite unit ctest --test-dir "$BUILD_DIR" -L unit --output-on-failure -j "$jobs"

for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  run_suite "$(basename "$suite" .sh)" bash "$suite"
done

echo
if [ "$failed" -gt 0 ]; then
  echo "failed suites: ${failed_names[*]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
