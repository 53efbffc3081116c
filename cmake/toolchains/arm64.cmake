# Cross build for Debian arm64 (a Raspberry Pi 3, 4 or 5 on a 64-bit system), with Debian's
# cross compiler and the target's libraries unpacked into a sysroot by scripts/cross.sh.
set(LEDBOARD_DEBIAN_ARCHITECTURE arm64)
set(LEDBOARD_TARGET_TRIPLET aarch64-linux-gnu)
set(LEDBOARD_TARGET_EMULATOR qemu-aarch64-static)
set(LEDBOARD_BINFMT_HANDLER qemu-aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
