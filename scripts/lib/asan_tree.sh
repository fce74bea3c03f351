# The clang tree shared by the ASan+UBSan unit suites and the libFuzzer targets; sourced, never
# run on its own. Both builds want the same instrumented libraries, so they are compiled once.
#
#   . scripts/lib/asan_tree.sh
#   configure_asan_tree   # configures $asan_tree_dir ($FUZZ_BUILD_DIR, default build-fuzz)
#
# Needs $root (the checkout). The coverage instrumentation libFuzzer needs is on for the unit
# suites too: it changes no behaviour and only slows them a little.

asan_tree_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}

configure_asan_tree() {
  CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$asan_tree_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERLY_WERROR=ON \
    -DVESPERLY_WITH_SHELL=OFF -DVESPERLY_WITH_BENCH=OFF -DVESPERLY_FUZZ=ON \
    -DVESPERLY_SANITIZE=address,undefined >/dev/null
}
