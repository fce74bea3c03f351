#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer, only the
# platform-free libraries) and runs each of them for the given number of seconds (default 60),
# starting from its committed seeds in fuzz/corpus/<target>/ and its dictionary in fuzz/dict/.
# Targets run side by side, one per core (at most 4), each for its full time.
#
#   scripts/fuzz.sh [seconds] [target ...]
#
# New inputs go to $FUZZ_BUILD_DIR/corpus/<target>/ (the committed seeds are only read); a crash,
# leak, time-out or sanitizer report leaves its input in $FUZZ_BUILD_DIR/artifacts/<target>/ and
# makes the script fail. Add such an input to fuzz/corpus/<target>/ once it is fixed, so that it
# stays a regression case.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
. scripts/lib/asan_tree.sh
dir=$asan_tree_dir
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

configure_asan_tree || { echo "fuzz: cmake configure failed" >&2; exit 1; }
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$dir" -j "$jobs" --target "${build_targets[@]}" || { echo "fuzz: build failed" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# One target: its log goes to $dir/logs/<target>.log and its one-line result to
# $dir/logs/<target>.result, read back in target order once all have finished.
run_target() {
  local t=$1
  local work="$dir/corpus/$t" artifacts="$dir/artifacts/$t" log="$dir/logs/$t.log"
  local result="$dir/logs/$t.result"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
              -artifact_prefix="$artifacts/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  # Whole list pages are larger than libFuzzer's default input bound.
  [ "$t" = ingest_message ] && args+=(-max_len=16384)
  "$dir/fuzz/fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  local rc=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -ne 0 ]; then
    echo "FAILED $t: FAILED (exit $rc) after ${execs:-?} executions; log $log" >"$result"
  else
    echo "ok $t: ${execs:-?} executions in ${seconds} s, no findings" >"$result"
  fi
}

running=0
for t in "${targets[@]}"; do
  rm -f "$dir/logs/$t.result"
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait

status=0
for t in "${targets[@]}"; do
  result="$dir/logs/$t.result"
  if [ ! -f "$result" ]; then
    status=1
    echo "$t: FAILED (no result)"
    continue
  fi
  read -r state line <"$result"
  echo "$line"
  if [ "$state" != ok ]; then
    status=1
    grep -E 'ERROR|property violated|runtime error|SUMMARY|Test unit written' "$dir/logs/$t.log" | head -20 >&2
  fi
done
exit $status
