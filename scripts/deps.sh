#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where they are missing.
# --package adds what making the Debian package takes (CPack runs dpkg-shlibdeps, from dpkg-dev,
# only where `file` is installed); --unit adds the tests' libraries alone, which the unit tests
# need (scripts/test.sh --quick); --tests adds those and everything else the tests need.
# --libraries prints the libraries' -dev packages (the program's, then the tests'), one a line:
# scripts/cross.sh takes them for another architecture.
set -euo pipefail
libraries=(libunibilium-dev libieee1284-3-dev)
test_libraries=(libvterm-dev libgtest-dev)
if [[ "${1:-}" == "--libraries" ]]; then
  printf '%s\n' "${libraries[@]}" "${test_libraries[@]}"
  exit 0
fi
packages=(build-essential cmake ninja-build pkg-config "${libraries[@]}")
if [[ "${1:-}" == "--package" ]]; then
  packages+=(dpkg-dev file)
fi
if [[ "${1:-}" == "--unit" ]]; then
  packages+=("${test_libraries[@]}")
fi
if [[ "${1:-}" == "--tests" ]]; then
  packages+=("${test_libraries[@]}" groff-base)
  # The terminfo entries of the terminal types the key table covers (rxvt-unicode, kitty, ...).
  packages+=(ncurses-term)
  # The manual page lint and the Debian package check (CPack runs dpkg-shlibdeps, from
  # dpkg-dev, only where `file` is installed; lintian lints the package).
  packages+=(man-db mandoc dpkg-dev file lintian)
  # A real tmux pane, whose title the window title test reads back.
  packages+=(tmux)
  # The fuzz targets (clang 15 or later, for std::source_location), the symbolizer for the
  # sanitizers' reports (llvm-16 has it), and memcheck.
  packages+=(clang-16 libclang-rt-16-dev llvm-16 valgrind)
  # The test machine: qemu, the kernel's source and what building it takes, and the GPIO tools
  # that hold lines against ledboard inside it (tests/kernel).
  packages+=(qemu-system-x86 linux-source-6.1 flex bison bc libelf-dev xz-utils gpiod)
  # The simulated Uno: simavr, and the old Nano boot loader that arduino-core-avr carries; npm
  # fetches the firmware (a Node.js that brings its own npm is kept).
  packages+=(simavr libsimavr-dev arduino-core-avr)
  # The same Uno served to the network by ser2net, raw and with RFC 2217.
  packages+=(ser2net)
  # The upload script's test puts StandardFirmata on the simulated Uno with avrdude.
  packages+=(avrdude)
  if ! command -v npm >/dev/null; then
    packages+=(npm)
  fi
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
