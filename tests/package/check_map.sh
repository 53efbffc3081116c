#!/usr/bin/env bash
# HACKING.md's map of the source tree against the files git tracks: each file is named there
# (a header and its source as `name.h/.cpp`), and each file the map names is in the tree.
# Usage: check_map.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
SKIP=77
if ! command -v git >/dev/null || ! git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: the source is no git checkout, so which files it tracks is unknown"
  exit "$SKIP"
fi
guide=HACKING.md
map=$(sed -n '/^## Map of the source tree/,/^## /p' "$source_dir/$guide" 2>/dev/null || true)
if [[ -z $map ]]; then
  echo "FAIL: $guide has no section \"Map of the source tree\""
  exit 1
fi
# Every name the map gives in backticks, one a line; `a.h/.cpp` stands for a.h and a.cpp.
names=$(grep -o '`[^`]*`' <<<"$map" | tr -d '`' | sed -E 's#^(.*)\.h/\.cpp$#\1.h\n\1.cpp#')
failures=0
declare -A tracked=()
while IFS= read -r file; do
  base=${file##*/}
  tracked[$base]=1
  case $file in
    */CMakeLists.txt | CMakeLists.txt | .gitignore | fuzz/corpus/*) continue ;;
  esac
  if ! grep -qxF -e "$base" -e "$file" <<<"$names" && ! grep -qE "(^|/)${base//./\\.}\$" <<<"$names"; then
    echo "FAIL: $file is not in the map of $guide"
    failures=$((failures + 1))
  fi
done < <(git -C "$source_dir" ls-files)
# Names of source, script and build files in the map that no tracked file has.
while IFS= read -r name; do
  base=${name##*/}
  if [[ -z ${tracked[$base]:-} ]]; then
    echo "FAIL: the map of $guide names $name, which is not in the tree"
    failures=$((failures + 1))
  fi
done < <(grep -E '^[A-Za-z0-9_./-]+\.(h|cpp|c|sh|cmake|txt|dict|config|md)$|^[a-z]+\.1$' <<<"$names" | sort -u)
if ((failures > 0)); then
  exit 1
fi
echo "ok: the map of $guide names every tracked file, and nothing else as a file"
