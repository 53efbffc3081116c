# Cross build for Debian armhf (ARMv7 with hardware floating point: a Raspberry Pi 2 or later on
# a 32-bit system), with Debian's cross compiler and the target's libraries unpacked into a
# sysroot by scripts/cross.sh.
set(LEDBOARD_DEBIAN_ARCHITECTURE armhf)
set(LEDBOARD_TARGET_TRIPLET arm-linux-gnueabihf)
set(LEDBOARD_TARGET_EMULATOR qemu-arm-static)
set(LEDBOARD_BINFMT_HANDLER qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
