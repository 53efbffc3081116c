#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where they are missing.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libtermkey-dev libunibilium-dev libieee1284-3-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libvterm-dev libgtest-dev groff-base)
  # The manual page lint and the Debian package check (CPack runs dpkg-shlibdeps, from
  # dpkg-dev, only where `file` is installed; lintian lints the package).
  packages+=(man-db mandoc dpkg-dev file lintian)
  # The fuzz targets (clang 15 or later, for std::source_location), the symbolizer for the
  # sanitizers' reports (llvm-16 has it), and memcheck.
  packages+=(clang-16 libclang-rt-16-dev llvm-16 valgrind)
fi
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    sudo="sudo"
  fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
