#!/usr/bin/env bash
# Builds the test machine's kernel from Debian's linux-source-6.1 (tinyconfig and the options
# in kernel.config, all built in) and prints the path of its bzImage. The image is cached under
# a key of the source's version, the options and this script, so a second run only prints the
# path.
# Exit status 77: the source or a build tool is missing (deps.sh --tests installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tarball=/usr/src/linux-source-6.1.tar.xz
if [[ ! -r $tarball ]]; then
  echo "no kernel source: $tarball is missing (install linux-source-6.1)" >&2
  exit 77
fi
for tool in make gcc flex bison bc xz; do
  if ! command -v "$tool" >/dev/null; then
    echo "no $tool to build the kernel with" >&2
    exit 77
  fi
done
version=$(dpkg-query -W -f='${Version}' linux-source-6.1 2>/dev/null || stat -c %Y "$tarball")
key=$( (echo "$version"; cat "$here/kernel.config" "$here/build_kernel.sh") | sha256sum | cut -c1-16)
cache=${LEDBOARD_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ledboard}/kernel-$key
if [[ -s $cache/bzImage ]]; then
  echo "$cache/bzImage"
  exit 0
fi
mkdir -p "$(dirname "$cache")"
work=$(mktemp -d "$(dirname "$cache")/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
jobs=${LEDBOARD_KERNEL_JOBS:-$(nproc)}
echo "building the test kernel ($version, key $key) with $jobs jobs" >&2
tar -xJf "$tarball" -C "$work"
source=$work/linux-source-6.1
{
  make -C "$source" ARCH=x86_64 tinyconfig
  "$source/scripts/kconfig/merge_config.sh" -m -O "$source" "$source/.config" "$here/kernel.config"
  make -C "$source" ARCH=x86_64 olddefconfig
} >"$work/config.log" 2>&1 || { cat "$work/config.log" >&2; exit 1; }
# An option that Kconfig dropped (a dependency not met) would make the checks fail obscurely.
missing=$(grep -E '^CONFIG_[A-Z0-9_]+=y$' "$here/kernel.config" | while read -r line; do
  grep -qx "$line" "$source/.config" || echo "${line%=y}"
done)
if [[ -n $missing ]]; then
  echo "kernel options not taken: $missing" >&2
  exit 1
fi
make -C "$source" ARCH=x86_64 -j "$jobs" bzImage >"$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
mkdir -p "$cache"
cp "$source/.config" "$cache/config"
cp "$source/arch/x86/boot/bzImage" "$cache/bzImage.part"
mv "$cache/bzImage.part" "$cache/bzImage"
echo "$cache/bzImage"
