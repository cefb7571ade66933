#!/usr/bin/env bash
# From a fresh machine to a whole upgrade of the built-in simulated instrument:
# installs what is missing, builds the program and starts it in the sample
# package. Without a display (DISPLAY and WAYLAND_DISPLAY empty) the wizard
# runs unattended and reports on the terminal.
#
# Arguments replace the default "--simulate --speed 10" (the simulated
# instrument's time ten times faster), for example:
#   scripts/run.sh --simulate=even-19200 --speed 20
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target sondrel

args=(--simulate --speed 10)
if (($# > 0)); then
  args=("$@")
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run.sh: no display, so the wizard runs unattended (--batch)" >&2
  args=(--batch "${args[@]}")
fi
exec build/sondrel --dir package "${args[@]}"
