#!/usr/bin/env bash
# The unit suites again under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer. Only the platform-free code is built (no web build, no GTK shell), so the
# extra builds stay small. Any report fails the suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
jobs=$(nproc)

configure_and_test() {
  local dir=$1 sanitize=$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLY_WERROR=ON \
    -DVESPERLY_WITH_SHELL=OFF -DVESPERLY_WITH_BENCH=OFF -DVESPERLY_SANITIZE="$sanitize" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -L unit --output-on-failure -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
echo "--- AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_test "$root/build-asan" "address,undefined" || status=1
echo "--- ThreadSanitizer"
configure_and_test "$root/build-tsan" "thread" || status=1
exit $status
