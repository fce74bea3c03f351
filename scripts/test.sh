#!/usr/bin/env bash
# Builds everything and runs every test suite. Exits non-zero when any suite fails.
#
# Suites: the CTest unit suites of the build, then every scripts/test.d/*.sh in name order
# (web, integration, sanitizer and fuzz suites). Each suite script gets the build folder in
# BUILD_DIR and exits non-zero on failure; every suite runs even when an earlier one failed.
#
# A suite script with a line "# ahead: --build-only" builds what it needs when run with that
# argument. test.sh starts that build right after the main build, in the background at the
# lowest CPU priority, so it takes only the time the suites before it leave idle (they mostly
# wait on windows, browsers and stand-ins). The suite itself waits for it, prints its log
# whole, then runs as usual (its own build finds nothing left to do).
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

ahead_dir=$(mktemp -d)
declare -A ahead_pids=()
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  if grep -qx '# ahead: --build-only' "$suite"; then
    name=$(basename "$suite" .sh)
    nice -n 19 bash "$suite" --build-only >"$ahead_dir/$name.log" 2>&1 &
    ahead_pids[$name]=$!
  fi
done
stop_ahead() {
  local pid
  for pid in "${ahead_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$ahead_dir"
}
trap stop_ahead EXIT

# Waits for a suite's build started ahead (if any) and prints its log whole. A failed build
# ahead is only reported: the suite builds again itself and fails there if it must.
wait_ahead() {
  local name=$1
  [ -n "${ahead_pids[$name]:-}" ] || return 0
  local start=$SECONDS rc=0
  wait "${ahead_pids[$name]}" || rc=$?
  unset "ahead_pids[$name]"
  echo "--- $name: build started ahead (waited $((SECONDS - start)) s, exit $rc):"
  cat "$ahead_dir/$name.log"
  echo "--- $name: end of the build started ahead"
}

suite_after_ahead() {
  wait_ahead "$1"
  bash "$2"
}

run_suite unit ctest --test-dir "$BUILD_DIR" -L unit --output-on-failure -j "$jobs"

for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  name=$(basename "$suite" .sh)
  run_suite "$name" suite_after_ahead "$name" "$suite"
done

print_times
echo
if [ "$failed" -gt 0 ]; then
  echo "failed suites: ${failed_names[*]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
