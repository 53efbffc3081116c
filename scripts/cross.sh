#!/usr/bin/env bash
# Builds ledboard for a Raspberry Pi's Debian architecture (arm64 or armhf) with Debian's cross
# compiler, runs every test under user-mode emulation (qemu), and makes that architecture's
# Debian package, build-ARCH/ledboard_VERSION_ARCH.deb.
# Usage: scripts/cross.sh arm64|armhf
# The target's libraries are unpacked from their Debian packages into build-ARCH/sysroot, never
# installed: the -dev packages of two architectures do not all install side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/configure.sh
arch=${1:-}
case $arch in
  arm64) triplet=aarch64-linux-gnu emulator=qemu-aarch64-static handler=qemu-aarch64 ;;
  armhf) triplet=arm-linux-gnueabihf emulator=qemu-arm-static handler=qemu-arm ;;
  *)
    echo "usage: scripts/cross.sh arm64|armhf" >&2
    exit 2
    ;;
esac
build=build-$arch
sysroot=$PWD/$build/sysroot
jobs=$(nproc)
sudo=""
if [[ $(id -u) -ne 0 ]]; then
  sudo="sudo"
fi

# --- this machine's tools: the native ones, the cross toolchain, the emulator ---
bash scripts/deps.sh --tests
missing=()
for package in "crossbuild-essential-$arch" qemu-user-static binfmt-support; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  echo "Adding the architecture $arch to dpkg (for apt-get download)"
  $sudo dpkg --add-architecture "$arch"
  $sudo apt-get update
elif ! apt-cache show "libc6:$arch" >/dev/null 2>&1; then
  $sudo apt-get update
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tests start the target's programs from the target's programs (the real ledboard from its
# tests): the kernel hands those to the emulator when binfmt_misc has a handler for them.
# Without one, the tests that need it skip and say why.
binfmt=/proc/sys/fs/binfmt_misc
if [[ ! -e $binfmt/register ]]; then
  $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
fi
if [[ -e $binfmt/register && ! -e $binfmt/$handler ]]; then
  $sudo update-binfmts --enable "$handler" 2>/dev/null || true
fi
if [[ -e $binfmt/$handler ]] && grep -qx enabled "$binfmt/$handler"; then
  echo "binfmt_misc runs $arch programs through $handler"
else
  echo "binfmt_misc has no handler for $arch programs: the tests that start one skip"
fi

# --- the target's libraries: the -dev packages that deps.sh names, the runtime under the
# emulator's dynamic loader, and all their dependencies of that architecture ---
mapfile -t libraries < <(bash scripts/deps.sh --libraries)
wanted=()
for package in "${libraries[@]}" libc6 libstdc++6 libgcc-s1; do
  wanted+=("$package:$arch")
done
mapfile -t closure < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
  --no-breaks --no-replaces --no-enhances "${wanted[@]}" | grep -E "^[^ <].*:$arch\$" | sort -u)
versions=()
for package in "${closure[@]}"; do
  versions+=("$package=$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')")
done
stamp=$build/sysroot.packages
if [[ ! -f $stamp || $(cat "$stamp") != "$(printf '%s\n' "${versions[@]}")" ]]; then
  echo "Unpacking into $build/sysroot: ${closure[*]}"
  rm -rf "$sysroot" "$build/debs"
  mkdir -p "$sysroot/DEBIAN" "$build/debs"
  (cd "$build/debs" && apt-get download "${versions[@]}")
  for deb in "$build"/debs/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
    # Which package brought which file, in the form of `dpkg -S`, for the package's check.
    package=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -c "$deb" | awk -v package="$package" '{sub(/^[.]/, "", $6); print package ": " $6}' \
      >>"$sysroot/DEBIAN/contents"
    # Their shlibs and symbols files, where dpkg-shlibdeps looks for the libraries of a package
    # being built, give the package's Depends for this architecture.
    control=$(mktemp -d)
    dpkg-deb -e "$deb" "$control"
    for file in shlibs symbols; do
      if [[ -f $control/$file ]]; then
        cat "$control/$file" >>"$sysroot/DEBIAN/$file"
      fi
    done
    rm -rf "$control"
  done
  printf '%s\n' "${versions[@]}" >"$stamp"
fi

# --- build, test under the emulator, package ---
configure "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$arch.cmake" \
  -DLEDBOARD_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_WERROR=ON \
  -DLEDBOARD_TESTS=ON -DLEDBOARD_BENCHMARKS=ON -DLEDBOARD_SANITIZE=OFF -DLEDBOARD_FUZZ=OFF
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
(cd "$build" && umask 022 && cpack -G DEB)
dpkg-deb --info "$build"/ledboard_*_"$arch".deb
