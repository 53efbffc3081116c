#!/usr/bin/env bash
# Every test of the build carries one of the kinds that `ctest -L` picks by, so that none drops
# out of the quick loop's and CI's selections unseen.
# Usage: check_labels.sh CTEST BUILD_DIR
set -euo pipefail
ctest=$1
build_dir=$2
kinds='^(unit|e2e|kernel|simulated_uno|package|fuzz)$'
listing=$("$ctest" --test-dir "$build_dir" -N -LE "$kinds")
unlabelled=$(grep -E '^ *Test +#[0-9]+: ' <<<"$listing" | sed -E 's/^ *Test +#[0-9]+: //' || true)
if [[ -n $unlabelled ]]; then
  echo "FAIL: these tests carry none of the labels unit, e2e, kernel, simulated_uno, package, fuzz"
  echo "(a test folder gets its label in tests/CMakeLists.txt):"
  echo "$unlabelled"
  exit 1
fi
total=$("$ctest" --test-dir "$build_dir" -N | sed -n -E 's/^Total Tests: ([0-9]+)$/\1/p')
if [[ -z $total || $total -eq 0 ]]; then
  echo "FAIL: ctest lists no tests in $build_dir"
  exit 1
fi
echo "ok: each of the $total tests carries a kind label"
