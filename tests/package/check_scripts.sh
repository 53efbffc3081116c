#!/usr/bin/env bash
# scripts/run.sh on a build folder that the user configured with another generator than the
# scripts' own (Ninja): it keeps that folder's generator, builds the program and the manual page
# there, and from that build alone the package can be made, as the README's package recipe
# makes it (tests and benchmarks off): CPack's preinstall then builds no program but ledboard.
# And scripts/upload_firmata.sh with the firmware cached: avrdude is all it needs then.
# Usage: check_scripts.sh SOURCE_DIR WORK_DIR VERSION SANITIZE CPACK
set -euo pipefail
source_dir=$1 work_dir=$2 version=$3 sanitize=$4 cpack=$5
SKIP=77
if [[ $sanitize == ON ]]; then
  echo "skipped: the plain build runs it"
  exit "$SKIP"
fi
if [[ -n ${PACKAGE_ARCHITECTURE:-} ]]; then
  echo "skipped: a cross build for $PACKAGE_ARCHITECTURE; the native build runs it, for this machine"
  exit "$SKIP"
fi
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

build=$work_dir/build
rm -rf "$work_dir"
mkdir -p "$work_dir"
cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DLEDBOARD_TESTS=OFF \
  -DLEDBOARD_BENCHMARKS=OFF >"$work_dir/configure.log" 2>&1 || {
  cat "$work_dir/configure.log"
  echo "FAIL: the plain configuration"
  exit 1
}
answer=$(LEDBOARD_BUILD=$build bash "$source_dir/scripts/run.sh" --version 2>"$work_dir/run.log") || {
  cat "$work_dir/run.log"
  fail "scripts/run.sh on a Unix Makefiles build folder"
}
[[ $answer == "ledboard $version" ]] || fail "ledboard --version said '$answer'"
grep -qx 'CMAKE_GENERATOR:INTERNAL=Unix Makefiles' "$build/CMakeCache.txt" ||
  fail "the build folder's generator changed"
[[ -f $build/doc/ledboard.1.gz ]] || fail "building the program did not build the manual page"
if command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null; then
  (umask 022 && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work_dir/deb" \
    >"$work_dir/cpack.log" 2>&1) || {
    cat "$work_dir/cpack.log"
    fail "cpack after building only the program"
  }
  # Anything more that the build's `all` holds, CPack builds before it packs, one file at a time.
  built=$(find "$build" -type f -executable -not -path '*/CMakeFiles/*' -not -path '*/_CPack_Packages/*' |
          sed "s#^$build/##" | sort)
  [[ $built == ledboard ]] || fail "packaging built more programs than the package holds: $(echo $built)"
fi

# The upload script with the firmware already in the cache needs avrdude alone, not npm: run on
# a PATH without npm, with an avrdude that only says what it was asked.
if firmware=$(bash "$source_dir/tests/support/fetch_firmware.sh" 2>"$work_dir/fetch.log"); then
  tools=$work_dir/tools
  mkdir -p "$tools"
  for tool in bash dirname sha256sum cut; do ln -s "$(command -v "$tool")" "$tools/$tool"; done
  printf '#!%s\necho "avrdude $*"\n' "$(command -v bash)" >"$tools/avrdude"
  chmod +x "$tools/avrdude"
  said=$(PATH=$tools XDG_CACHE_HOME=$(dirname "$(dirname "$firmware")") \
         "$(command -v bash)" "$source_dir/scripts/upload_firmata.sh" /dev/ttyACM9 2>&1) || true
  [[ $said == "avrdude -p atmega328p -c arduino -P /dev/ttyACM9 -b 115200 -D -U flash:w:$firmware/StandardFirmata.cpp.hex:i" ]] ||
    fail "the upload script with the firmware cached and no npm said: $said"
else
  echo "the upload script's check left out: the firmware cannot be had here ($(tail -n 1 "$work_dir/fetch.log"))"
fi

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "ok"
