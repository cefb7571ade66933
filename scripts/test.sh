#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test but the whole sweep
# of interruptions (label sweep; a sample of it runs with the e2e tests).
# Extra arguments go to ctest (for example: -L serial, or -L sweep for the
# whole sweep).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja
cmake --build build
. scripts/suite_ctest.sh
suite_ctest build "$@"
