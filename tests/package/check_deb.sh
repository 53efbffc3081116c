#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack and checks what it declares and holds,
# then unpacks it into a scratch directory and runs the packaged program once; where lintian is
# installed, it must find nothing to warn of.
# Usage: check_deb.sh BUILD_DIR SOURCE_DIR WORK_DIR VERSION SANITIZE CPACK REQUIRED_DEPENDS...
# A cross build's package: PACKAGE_ARCHITECTURE names its architecture, PACKAGE_SYSROOT holds its
# libraries (unpacked by scripts/cross.sh, DEBIAN/contents saying which package brought which
# file), PACKAGE_EMULATOR runs its program.
set -euo pipefail
build_dir=$1 source_dir=$2 work_dir=$3 version=$4 sanitize=$5 cpack=$6
shift 6
required_depends=("$@")
SKIP=77

if [[ $sanitize == ON ]]; then
  # A package carries a plain build; an instrumented one would depend on libasan and libubsan.
  echo "skipped: the package is made from a build without sanitizers"
  exit "$SKIP"
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# CPack computes Depends with dpkg-shlibdeps, which it reaches only through `file`.
for tool in dpkg dpkg-deb dpkg-parsechangelog dpkg-shlibdeps file readelf setsid; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (bash scripts/deps.sh --tests)"; exit 1; }
done

rm -rf "$work_dir"
mkdir -p "$work_dir"
# Directories in the package take this process's umask.
umask 022
if ! "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work_dir" >"$work_dir/cpack.log" 2>&1; then
  cat "$work_dir/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
# A clean packaging run warns of nothing (CPack reads its own configuration back as CMake code).
if grep -q -i -E 'warning|error' "$work_dir/cpack.log"; then
  cat "$work_dir/cpack.log"
  fail "cpack printed warnings or errors"
fi

arch=${PACKAGE_ARCHITECTURE:-$(dpkg --print-architecture)}
sysroot=${PACKAGE_SYSROOT:-}
run=()
if [[ -n $sysroot ]]; then
  run=(env "QEMU_LD_PREFIX=$sysroot" "$PACKAGE_EMULATOR")
fi
# The packages that hold a file named NAME, as `dpkg -S` lists them.
holders() {
  if [[ -n $sysroot ]]; then
    grep -- "/$1\$" "$sysroot/DEBIAN/contents" || true
  else
    dpkg -S "*/$1" 2>/dev/null || true
  fi
}
deb=$work_dir/ledboard_${version}_${arch}.deb
if [[ ! -f $deb ]]; then
  echo "FAIL: no $deb; cpack made:"
  ls "$work_dir"
  exit 1
fi

# --- dpkg-deb -I: the control fields ---
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == ledboard ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)', the project's is $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture is '$(field Architecture)', not $arch"
for name in Maintainer Description Section; do
  [[ -n $(field "$name") ]] || fail "no $name field"
done
# A summary line and a long description of our own, not CPack's template text.
(($(field Description | wc -l) > 1)) || fail "Description has no long description"
if field Description | grep -qi 'cpack'; then
  fail "Description is CPack's placeholder"
fi

# Package names in Depends, without versions; alternatives (a | b) count each.
depends=$(field Depends | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | grep -v '^$' || true)
has_depend() { grep -qx -- "$1" <<<"$depends"; }
for package in "${required_depends[@]}"; do
  has_depend "$package" || fail "Depends lacks $package"
done

# Every shared library the packaged program needs must come from a package in Depends.
unpacked=$work_dir/root
dpkg-deb -x "$deb" "$unpacked"
binary=$unpacked/usr/bin/ledboard
while read -r soname; do
  owners=$(holders "$soname" | sed -n 's/^\(.*\): \/.*/\1/p' | tr ',' '\n' |
           sed -e 's/:.*//' -e 's/[[:space:]]//g' | sort -u)
  if [[ -z $owners ]]; then
    fail "no installed package holds $soname, which ledboard needs"
    continue
  fi
  found=no
  for owner in $owners; do
    has_depend "$owner" && found=yes
  done
  [[ $found == yes ]] || fail "ledboard needs $soname ($(echo $owners)), which Depends does not list"
done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

# --- dpkg-deb -c: the files, and nothing else but their directories ---
expected_files=(./usr/bin/ledboard ./usr/share/doc/ledboard/README.md ./usr/share/doc/ledboard/copyright
                ./usr/share/doc/ledboard/changelog.gz ./usr/share/man/man1/ledboard.1.gz)
expected_dirs=(./usr/ ./usr/bin/ ./usr/share/ ./usr/share/doc/ ./usr/share/doc/ledboard/
               ./usr/share/man/ ./usr/share/man/man1/)
listing=$(dpkg-deb -c "$deb")
echo "$listing"
# Fields: mode owner size date time path (no symbolic links expected, so no "->").
actual_files=$(awk '$1 !~ /^d/ {print $6}' <<<"$listing" | sort)
actual_dirs=$(awk '$1 ~ /^d/ && $6 != "./" {print $6}' <<<"$listing" | sort)
[[ $actual_files == "$(printf '%s\n' "${expected_files[@]}" | sort)" ]] ||
  fail "package files differ from: ${expected_files[*]}"
[[ $actual_dirs == "$(printf '%s\n' "${expected_dirs[@]}" | sort)" ]] ||
  fail "package directories differ from: ${expected_dirs[*]}"
while read -r mode owner _ _ _ path; do
  case $path in
    ./usr/bin/ledboard) want=-rwxr-xr-x ;;
    */) want=drwxr-xr-x ;;
    *) want=-rw-r--r-- ;;
  esac
  [[ $mode == "$want" && $owner == root/root ]] || fail "$path is $mode $owner, not $want root/root"
done <<<"$listing"

# The shipped documents are the tree's own, and the program is stripped.
zcat "$unpacked/usr/share/man/man1/ledboard.1.gz" | cmp -s - "$source_dir/doc/ledboard.1" ||
  fail "the packaged manual page is not doc/ledboard.1"
cmp -s "$unpacked/usr/share/doc/ledboard/README.md" "$source_dir/README.md" ||
  fail "the packaged README is not README.md"
if readelf -S "$binary" | grep -q '\.debug_'; then
  fail "the packaged ledboard still has debug sections"
fi

# The copyright file is machine-readable and carries LICENSE's notice and text, word for word.
doc=$unpacked/usr/share/doc/ledboard
if [[ -f $doc/copyright ]]; then
  [[ $(head -n 1 "$doc/copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "the copyright file does not name the machine-readable format"
  holder=$(sed -n 's/^Copyright (c) //p' "$source_dir/LICENSE")
  grep -qx "Copyright: $holder" "$doc/copyright" || fail "the copyright file does not name '$holder'"
  # The licence paragraph's continuation lines, unindented, with " ." back to empty lines.
  packaged_text=$(sed -n '/^License: Expat$/,/^$/{/^ /p}' "$doc/copyright" | sed -e 's/^ //' -e 's/^\.$//')
  licence_text=$(sed '1,/^Copyright (c) /d' "$source_dir/LICENSE" | sed '/./,$!d')
  [[ $packaged_text == "$licence_text" ]] || fail "the copyright file's licence text is not LICENSE's"
fi
# The changelog parses, and its newest entry is this version, so a new version needs an entry.
if [[ -f $doc/changelog.gz ]]; then
  zcat "$doc/changelog.gz" | cmp -s - "$source_dir/doc/changelog" ||
    fail "the packaged changelog is not doc/changelog"
  changelog_version=$(dpkg-parsechangelog -l "$source_dir/doc/changelog" -S Version 2>&1) ||
    fail "doc/changelog does not parse: $changelog_version"
  [[ $changelog_version == "$version" ]] ||
    fail "doc/changelog's newest entry is $changelog_version, the project's version is $version"
fi

# lintian, where installed (bash scripts/deps.sh --tests installs it), finds no error and no
# warning; its notes (I:, P:) are left to judgement.
if command -v lintian >/dev/null; then
  # Run as root it says that it should not be, on standard error; that is no finding.
  if ! lintian --fail-on error,warning "$deb" >"$work_dir/lintian.log" 2>"$work_dir/lintian.err"; then
    cat "$work_dir/lintian.log" "$work_dir/lintian.err"
    fail "lintian found errors or warnings"
  fi
else
  echo "note: lintian is not installed; the package was not linted (bash scripts/deps.sh --tests)"
fi

# --- the unpacked program runs: start screen, then the error for input that ran out ---
# No controlling terminal (setsid), so nothing is drawn on the terminal that runs the test.
status=0
env -u LEDBOARD_PORT -u LEDBOARD_TRACE TERM=dumb setsid -w "${run[@]}" "$binary" </dev/null \
  >"$work_dir/stdout" 2>"$work_dir/stderr" || status=$?
[[ $status == 255 ]] || fail "packaged ledboard with empty input exited $status, not 255"
grep -q 'PRESS THE C KEY TO BEGIN THE COUNTER PROGRAM' "$work_dir/stdout" ||
  fail "packaged ledboard did not print the start screen"
grep -q $'Input past end of file in module LEDBOARD at address [0-9A-F]\\{4\\}:[0-9A-F]\\{4\\}\r$' \
  "$work_dir/stdout" || fail "packaged ledboard did not report the end of input"
[[ ! -s $work_dir/stderr ]] || { cat "$work_dir/stderr"; fail "packaged ledboard wrote to stderr"; }
# Installed, it has no manual page beside it: the help sends the reader to man's own.
help=$("${run[@]}" "$binary" --help) || fail "packaged ledboard --help failed"
grep -qx 'The manual: man ledboard' <<<"$help" || fail "packaged ledboard --help does not say 'man ledboard'"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok: $deb"
