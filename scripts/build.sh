#!/usr/bin/env bash
# Configures and builds into build/ (program folders in build/bundle/): the targets named as
# arguments, or everything (programs, tests, benches) without any.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ "$#" -gt 0 ]; then
  cmake --build build --parallel "$(nproc)" --target "$@"
else
  cmake --build build --parallel "$(nproc)"
fi
