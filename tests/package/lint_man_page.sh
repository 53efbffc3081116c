#!/usr/bin/env bash
# The manual page renders without a warning, fits an 80-column terminal, has the sections a
# reader looks for, and a NAME line that whatis/apropos can index.
# Usage: lint_man_page.sh PAGE
set -euo pipefail
page=$1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v groff >/dev/null || { echo "FAIL: groff not found (bash scripts/deps.sh --tests)"; exit 1; }

# Every warning, for the default device and for the two that man uses on terminals.
for device in ps ascii utf8; do
  output=$(groff -ww -man -T"$device" -z "$page" 2>&1)
  [[ -z $output ]] || fail "groff -ww -man -T$device -z: $output"
done
if command -v mandoc >/dev/null; then
  output=$(mandoc -T lint -W warning "$page" 2>&1) || true
  [[ -z $output ]] || fail "mandoc -T lint: $output"
else
  echo "note: mandoc not found, only groff checked"
fi
if command -v lexgrog >/dev/null; then
  lexgrog "$page" | grep -q '"ledboard - ' || fail "lexgrog cannot read the NAME line: $(lexgrog "$page" 2>&1)"
fi

# As man shows it on an 80-column terminal (a line length of 78), overstrikes removed.
rendered=$(groff -man -Tascii -rLL=78n -P-cbu "$page" 2>/dev/null | sed 's/.\x08//g')
wide=$(awk 'length > 80' <<<"$rendered")
[[ -z $wide ]] || fail "lines wider than 80 columns: $wide"
for section in NAME SYNOPSIS DESCRIPTION KEYS ENVIRONMENT "EXIT STATUS" FILES NOTES; do
  grep -qx "$section" <<<"$rendered" || fail "no $section section"
done
for variable in LEDBOARD_PORT LEDBOARD_TRACE TERM; do
  grep -qE "^ +$variable( |$)" <<<"$rendered" || fail "ENVIRONMENT does not describe $variable"
done

if ((failures)); then
  exit 1
fi
echo "ok: $page"
