#!/usr/bin/env bash
# Installs what is missing, builds, and runs the host on its embedded default (the demo content).
# Extra arguments go to kelo-host (e.g. --frames 600, --help); without a bound it runs until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kelo-host demo_content
exec ./build/apps/host/kelo-host "$@"
