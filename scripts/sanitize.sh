#!/usr/bin/env bash
# Builds the whole suite with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs every test there but the
# whole sweep of interruptions, as scripts/test.sh does; any finding fails its
# test. The fuzz targets share the build (scripts/fuzz.sh).
# Extra arguments go to ctest (for example: -L serial).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSONDREL_SANITIZE=ON -DSONDREL_FUZZ=ON
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp":print_suppressions=0
. scripts/suite_ctest.sh
# Under the sanitizers every test is slower: one a processor.
suite_ctest build-asan -j "$(nproc)" "$@"
