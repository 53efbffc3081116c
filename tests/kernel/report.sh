#!/usr/bin/env bash
# Shows one group of the test machine's checks from RESULTS (boot_machine.sh's) and passes
# only when they ran inside the machine and passed; exit status 77 when they could not run.
#   report.sh RESULTS GROUP
set -euo pipefail
results=$1
group=$2
if [[ -e $results/skipped ]]; then
  echo "skipped: $(cat "$results/skipped")"
  exit 77
fi
if [[ ! -s $results/$group.status ]]; then
  echo "the test machine left no results for the $group checks (see $results/console.log)"
  exit 1
fi
cat "$results/$group.log"
cat "$results/machine.time" 2>/dev/null || true
status=$(cat "$results/$group.status")
if [[ $status != 0 ]]; then
  echo "the $group checks failed in the test machine (status $status)"
  exit 1
fi
if ! grep -Eq '^\[  PASSED  \] [1-9]' "$results/$group.log"; then
  echo "skipped: none of the $group checks ran in the test machine"
  exit 77
fi
