#!/usr/bin/env bash
# Builds ledboard and runs it in this terminal, on the virtual board unless LEDBOARD_PORT says otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ledboard
exec ./build/ledboard "$@"
