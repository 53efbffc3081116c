#!/usr/bin/env bash
# Builds and runs every test: once plainly (and the benchmarks' own build, and the program alone
# without the parallel port, briefly run), once under AddressSanitizer and UBSan; then each fuzz
# target briefly over its seeds (long runs are by hand: fuzz/README.md); then the cross builds
# under emulation.
# --quick: installs only the libraries and builds and runs the unit tests, in a debug build in
# build-unit (it compiles faster).
# Folders configured before keep their generator; the options each pass relies on are set here
# (CMakePresets.json gives the same as presets).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
jobs=$(nproc)
if [[ "${1:-}" == "--quick" ]]; then
  bash scripts/deps.sh --unit
  configure build-unit -DCMAKE_BUILD_TYPE=Debug -DLEDBOARD_WERROR=ON -DLEDBOARD_TESTS=ON \
    -DLEDBOARD_BENCHMARKS=OFF -DLEDBOARD_SANITIZE=OFF -DLEDBOARD_FUZZ=OFF
  cmake --build build-unit -j "$jobs" --target unit_tests
  # The unit tests mostly wait, so eight at a time run well on two cores.
  exec ctest --test-dir build-unit --output-on-failure --no-tests=error -j "$((jobs > 8 ? jobs : 8))" -L '^unit$'
elif [[ -n "${1:-}" ]]; then
  echo "usage: scripts/test.sh [--quick]" >&2
  exit 2
fi
bash scripts/deps.sh --tests
# The sanitizers' reports name functions and lines through this symbolizer (deps.sh installs it).
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_WERROR=ON -DLEDBOARD_TESTS=ON \
  -DLEDBOARD_BENCHMARKS=ON -DLEDBOARD_SANITIZE=OFF -DLEDBOARD_FUZZ=OFF
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"
# The program alone without the parallel port: it runs, lists the port as left out, refuses one
# with status 2, and links nothing of libieee1284.
configure build-no-parport -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_WERROR=ON -DLEDBOARD_PARPORT=OFF \
  -DLEDBOARD_TESTS=OFF -DLEDBOARD_BENCHMARKS=OFF -DLEDBOARD_SANITIZE=OFF -DLEDBOARD_FUZZ=OFF
cmake --build build-no-parport -j "$jobs" --target ledboard
no_parport() {
  local program=build-no-parport/ledboard listing refusal status=0
  listing=$("$program" --list-ports </dev/null)
  grep -qxF 'no parallel ports: this ledboard is built without them; build it with cmake -DLEDBOARD_PARPORT=ON (which needs libieee1284-3-dev)' <<<"$listing" ||
    { echo "$program --list-ports gives no line for the parallel port left out:"; echo "$listing"; return 1; }
  refusal=$(LEDBOARD_PORT=parport0 "$program" </dev/null 2>&1 >/dev/null) || status=$?
  [[ $status == 2 && $refusal == 'ledboard: LEDBOARD_PORT="parport0" names a parallel port, but this ledboard is built without parallel ports: '* ]] ||
    { echo "LEDBOARD_PORT=parport0 $program: status $status, \"$refusal\""; return 1; }
  if ldd "$program" | grep libieee1284; then
    echo "$program links libieee1284"
    return 1
  fi
  echo "ok: $program runs without the parallel port and libieee1284"
}
no_parport
# The benchmarks' own build, without the tests, as bench/run.sh makes it: so that it cannot rot
# unseen. Nothing is run: figures are not a test.
bash bench/run.sh --build-only
configure build-sanitize -DCMAKE_BUILD_TYPE=Debug -DLEDBOARD_WERROR=ON -DLEDBOARD_TESTS=ON \
  -DLEDBOARD_SANITIZE=ON -DLEDBOARD_BENCHMARKS=OFF -DLEDBOARD_FUZZ=OFF
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"
CC=clang-16 CXX=clang++-16 configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLEDBOARD_FUZZ=ON -DLEDBOARD_TESTS=OFF -DLEDBOARD_BENCHMARKS=OFF -DLEDBOARD_SANITIZE=OFF
cmake --build build-fuzz -j "$jobs" --target terminal_input_fuzzer input_tokenizer_fuzzer \
  text_screen_fuzzer redirected_output_fuzzer
ctest --test-dir build-fuzz --output-on-failure --no-tests=error -j "$jobs"
# The Raspberry Pi's two architectures, built and tested under user-mode emulation: arm64, and
# armhf for 32-bit long and time_t.
bash scripts/cross.sh arm64
bash scripts/cross.sh armhf
