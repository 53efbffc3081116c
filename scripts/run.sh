#!/usr/bin/env bash
# Builds ledboard and runs it in this terminal, on the virtual board unless LEDBOARD_PORT says otherwise.
# The build folder is build, or $LEDBOARD_BUILD; one configured before keeps its settings.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh >&2
build="${LEDBOARD_BUILD:-build}"
if [[ ! -f $build/CMakeCache.txt ]]; then
  configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
# Build messages go to standard error, so that the standard output is the program's alone.
cmake --build "$build" -j "$(nproc)" --target ledboard >&2
exec "$build/ledboard" "$@"
