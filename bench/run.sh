#!/usr/bin/env bash
# Builds ledboard and its benchmarks (Release) and runs them; they print figures, nothing fails on
# timing. Usage: bash bench/run.sh [WINDOW_SECONDS [PRESSES]]  (the idle windows and press count)
#        bash bench/run.sh --build-only  (builds them and runs nothing, as the test pass does)
# The build directory is build-bench, or $LEDBOARD_BENCH_BUILD if set.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
bash scripts/deps.sh --tests
build="${LEDBOARD_BENCH_BUILD:-build-bench}"
# The benchmarks bring their own copy of the pty harness, so the test suite need not be configured.
configure "$build" -DCMAKE_BUILD_TYPE=Release -DLEDBOARD_TESTS=OFF -DLEDBOARD_BENCHMARKS=ON \
  -DLEDBOARD_SANITIZE=OFF -DLEDBOARD_FUZZ=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target ledboard ledboard_bytes ledboard_idle
if [[ ${1:-} == --build-only ]]; then
  exit 0
fi
revision="$(git rev-parse --short HEAD 2>/dev/null || echo 'no git')"
if ! git diff --quiet HEAD -- 2>/dev/null; then
  revision+=" with uncommitted changes"
fi
echo "== ledboard $revision on $(uname -r), $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$build/bench/ledboard_bytes"
echo
"$build/bench/ledboard_idle" "$@"
