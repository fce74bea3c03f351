#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero when any suite fails.
#
# Suites: the CTest unit suites of the build, then every scripts/test.d/*.sh in name order
# (web, integration, sanitizer and fuzz suites). Each suite script gets the build folder in
# BUILD_DIR and exits non-zero on failure; every suite runs even when an earlier one failed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# Wall time of every step, printed as a table at the end (and on an early exit), so a slow
# suite shows up in the log of every run.
run_start=$SECONDS
step_names=()
step_times=()
step_results=()
record_step() {
  step_names+=("$1")
  step_times+=("$2")
  step_results+=("$3")
}
print_times() {
  local i total=$((SECONDS - run_start))
  echo
  echo "=== wall times"
  for i in "${!step_names[@]}"; do
    printf '  %-16s %6s s  %s\n' "${step_names[$i]}" "${step_times[$i]}" "${step_results[$i]}"
  done
  printf '  %-16s %6s s  (%dm%02ds)\n' total "$total" $((total / 60)) $((total % 60))
}
# Runs a build step; on failure prints the times so far and stops the run.
build_step() {
  local name=$1
  shift
  local start=$SECONDS
  if "$@"; then
    record_step "$name" $((SECONDS - start)) ok
  else
    record_step "$name" $((SECONDS - start)) FAILED
    echo "$name failed" >&2
    print_times
    exit 1
  fi
}

build_step setup bash scripts/setup.sh

export BUILD_DIR="${BUILD_DIR:-$root/build}"
jobs=$(nproc)

if [ -f web/package.json ]; then
  build_step "web build" bash -c 'cd web && npm run --silent build'
fi

build_step configure bash -c 'cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLY_WERROR=ON >/dev/null'
build_step build cmake --build "$BUILD_DIR" -j "$jobs"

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
    record_step "$name" $((SECONDS - start)) passed
    echo "=== suite $name passed ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    failed_names+=("$name")
    record_step "$name" $((SECONDS - start)) FAILED
    echo "=== suite $name FAILED ($((SECONDS - start)) s)"
  fi
}

run_suite unit ctest --test-dir "$BUILD_DIR" -L unit --output-on-failure -j "$jobs"

for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  run_suite "$(basename "$suite" .sh)" bash "$suite"
done

print_times
echo
if [ "$failed" -gt 0 ]; then
  echo "failed suites: ${failed_names[*]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
