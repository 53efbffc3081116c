#!/usr/bin/env bash
# Builds and runs every test: once plainly, once under AddressSanitizer and UBSan; then each
# fuzz target briefly over its seeds (long runs are by hand: fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --tests
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEDBOARD_WERROR=ON \
  -DLEDBOARD_SANITIZE=ON -DLEDBOARD_BENCHMARKS=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLEDBOARD_FUZZ=ON -DLEDBOARD_TESTS=OFF -DLEDBOARD_BENCHMARKS=OFF
cmake --build build-fuzz -j "$jobs" --target terminal_input_fuzzer text_screen_fuzzer redirected_output_fuzzer
for target in terminal_input text_screen redirected_output; do
  scratch=$(mktemp -d)
  build-fuzz/fuzz/${target}_fuzzer -max_total_time=20 -print_final_stats=1 "$scratch" "fuzz/corpus/$target"
  rm -rf "$scratch"
done
