#!/usr/bin/env bash
# The unit suites again under AddressSanitizer + UndefinedBehaviorSanitizer, and under
# ThreadSanitizer. Only the platform-free code is built (no web build, no GTK shell), so the
# extra builds stay small. Any report fails the suite. The ASan+UBSan tree is the clang tree the
# fuzz suite builds its targets in (scripts/lib/asan_tree.sh), so the libraries are built once
# for both.
#
# With --build-only it only configures and builds both trees (scripts/test.sh runs that ahead,
# in the background).
# ahead: --build-only
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
jobs=$(nproc)

. scripts/lib/asan_tree.sh
build_only=false
[ "${1:-}" = --build-only ] && build_only=true

# clang as well: with the precompiled headers (which GCC trips over, see CMakeLists.txt) it
# builds this tree in under half GCC's CPU time. A tree an older checkout configured with GCC
# is made again: CMake keeps a cached compiler, and switching it drops every other setting.
configure_tsan_tree() {
  local dir=$root/build-tsan
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLY_WERROR=ON \
    -DVESPERLY_WITH_SHELL=OFF -DVESPERLY_WITH_BENCH=OFF -DVESPERLY_SANITIZE=thread >/dev/null
}

build_and_test() {
  local dir=$1
  # Checked step by step: set -e is off inside the "|| status=1" below, and a failed build
  # must not go on to test the binaries an earlier run left behind.
  cmake --build "$dir" -j "$jobs" || return 1
  $build_only && return 0
  ctest --test-dir "$dir" -L unit --output-on-failure -j "$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

status=0
echo "--- AddressSanitizer + UndefinedBehaviorSanitizer"
{ configure_asan_tree && build_and_test "$asan_tree_dir"; } || status=1
echo "--- ThreadSanitizer"
{ configure_tsan_tree && build_and_test "$root/build-tsan"; } || status=1
exit $status
