#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, AddressSanitizer + UndefinedBehaviorSanitizer, only the
# platform-free libraries) and runs each of them for the given number of seconds (default 60),
# starting from its committed seeds in fuzz/corpus/<target>/ and its dictionary in fuzz/dict/.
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
dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESPERLY_WITH_SHELL=OFF -DVESPERLY_WITH_BENCH=OFF -DVESPERLY_FUZZ=ON \
  -DVESPERLY_SANITIZE=address,undefined >/dev/null || { echo "fuzz: cmake configure failed" >&2; exit 1; }
build_targets=()
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
cmake --build "$dir" -j "$jobs" --target "${build_targets[@]}" || { echo "fuzz: build failed" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
summary=()
for t in "${targets[@]}"; do
  work="$dir/corpus/$t"
  artifacts="$dir/artifacts/$t"
  log="$dir/logs/$t.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1
        -artifact_prefix="$artifacts/")
  [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
  # Whole list pages are larger than libFuzzer's default input bound.
  [ "$t" = ingest_message ] && args+=(-max_len=16384)
  "$dir/fuzz/fuzz_$t" "${args[@]}" "$work" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  if [ $rc -ne 0 ]; then
    status=1
    summary+=("$t: FAILED (exit $rc) after ${execs:-?} executions; log $log")
    grep -E 'ERROR|property violated|runtime error|SUMMARY|Test unit written' "$log" | head -20 >&2
  else
    summary+=("$t: ${execs:-?} executions in ${seconds} s, no findings")
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
