#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR, for two prefixes, installs exactly the program, its
# manual page, and its README, copyright file and changelog.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
cmake=$1 build_dir=$2 source_dir=$3 work_dir=$4
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for prefix in /usr /usr/local; do
  root=$work_dir/root
  rm -rf "$root"
  mkdir -p "$root"
  DESTDIR=$root "$cmake" --install "$build_dir" --prefix "$prefix" >"$work_dir/install.log" 2>&1 || {
    cat "$work_dir/install.log"
    fail "cmake --install --prefix $prefix"
    continue
  }
  expected=$(printf '%s\n' "$prefix/bin/ledboard" "$prefix/share/doc/ledboard/README.md" \
                            "$prefix/share/doc/ledboard/copyright" "$prefix/share/doc/ledboard/changelog.gz" \
                            "$prefix/share/man/man1/ledboard.1.gz" | sort)
  # Everything that is not a directory: files, links, anything.
  actual=$(cd "$root" && find . ! -type d | sed 's/^\.//' | sort)
  if [[ $actual != "$expected" ]]; then
    fail "prefix $prefix installed:"
    echo "$actual"
    echo "expected:"
    echo "$expected"
  fi
  [[ -x $root$prefix/bin/ledboard ]] || fail "$prefix/bin/ledboard is not executable"
  if [[ -f $root$prefix/share/man/man1/ledboard.1.gz ]]; then
    gzip -t "$root$prefix/share/man/man1/ledboard.1.gz" || fail "the manual page is not gzip data"
    zcat "$root$prefix/share/man/man1/ledboard.1.gz" | cmp -s - "$source_dir/doc/ledboard.1" ||
      fail "the installed manual page is not doc/ledboard.1"
  fi
done

if ((failures)); then
  exit 1
fi
echo "ok: cmake --install installs bin/ledboard, share/man/man1/ledboard.1.gz, share/doc/ledboard/{README.md,copyright,changelog.gz}"
