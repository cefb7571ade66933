#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with the sanitizers, in build-asan
# beside the sanitized suite) and runs each over its seed corpus for a
# bounded time. A finding stops the run and leaves the input that caused it
# in build-asan/findings/. SONDREL_FUZZ_SECONDS (default 20) and
# SONDREL_FUZZ_RUNS (default 200000) bound each target; the names of the
# targets to run may be given as arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DSONDREL_SANITIZE=ON -DSONDREL_FUZZ=ON
cmake --build build-asan --target fuzz_targets

seconds="${SONDREL_FUZZ_SECONDS:-20}"
runs="${SONDREL_FUZZ_RUNS:-200000}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in fuzz/corpus/*/; do
    targets+=("$(basename "$corpus")")
  done
fi

mkdir -p build-asan/findings
for target in "${targets[@]}"; do
  echo "== fuzz_$target"
  # New inputs go to a scratch folder: the committed seeds stay as they are.
  work="build-asan/fuzz-corpus/$target"
  rm -rf "$work"
  mkdir -p "$work"
  "build-asan/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-asan/findings/$target-" -print_final_stats=1 "$work" "fuzz/corpus/$target"
done
