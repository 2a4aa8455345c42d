#!/usr/bin/env bash
# Sets up, builds and starts servotool (or updater with --updater).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The two programs and the simulated drive only: the tests are built by scripts/test.sh.
bash scripts/build.sh servotool updater drivesim
if [ "${1:-}" = "--updater" ]; then
  cd build/bundle/updater && exec ./updater
fi
exec build/bundle/servotool/servotool "$@"
