# What the Debian cross builds share; included by arm64.cmake and armhf.cmake after they name the
# architecture. LEDBOARD_SYSROOT (given on the command line) holds the target's libraries, unpacked
# from its Debian packages: the compiler's own C and C++ libraries come with the cross toolchain,
# the rest is looked for in the sysroot alone, never among this machine's libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${LEDBOARD_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LEDBOARD_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LEDBOARD_TARGET_TRIPLET})

if(NOT LEDBOARD_SYSROOT)
  set(LEDBOARD_SYSROOT "$ENV{LEDBOARD_SYSROOT}")
endif()
if(NOT IS_DIRECTORY "${LEDBOARD_SYSROOT}/usr/lib/${LEDBOARD_TARGET_TRIPLET}")
  message(FATAL_ERROR "no sysroot of ${LEDBOARD_DEBIAN_ARCHITECTURE} libraries at '${LEDBOARD_SYSROOT}': "
                      "scripts/cross.sh ${LEDBOARD_DEBIAN_ARCHITECTURE} makes one")
endif()
# The checks CMake compiles in scratch projects read this file again, with the sysroot from here.
set(ENV{LEDBOARD_SYSROOT} "${LEDBOARD_SYSROOT}")
set(LEDBOARD_SYSROOT "${LEDBOARD_SYSROOT}" CACHE PATH "The target's libraries, unpacked")

set(CMAKE_FIND_ROOT_PATH ${LEDBOARD_SYSROOT} /usr/${LEDBOARD_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's headers after the toolchain's (so the C library's stay first), its libraries
# on the link path, and their own dependencies found there too.
set(LEDBOARD_TARGET_LIBRARY_DIRS ${LEDBOARD_SYSROOT}/lib/${LEDBOARD_TARGET_TRIPLET}
                                 ${LEDBOARD_SYSROOT}/usr/lib/${LEDBOARD_TARGET_TRIPLET})
set(CMAKE_C_FLAGS_INIT "-idirafter ${LEDBOARD_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${LEDBOARD_SYSROOT}/usr/include")
foreach(directory IN LISTS LEDBOARD_TARGET_LIBRARY_DIRS)
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -L${directory} -Wl,-rpath-link,${directory}")
  endforeach()
endforeach()

# pkg-config reads the sysroot's .pc files only and puts the sysroot before their paths.
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "${LEDBOARD_SYSROOT}/usr/lib/${LEDBOARD_TARGET_TRIPLET}/pkgconfig:${LEDBOARD_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${LEDBOARD_SYSROOT}")

# CTest runs the target's programs under user-mode emulation, with the sysroot as the root of
# their dynamic loader. LEDBOARD_EMULATOR tells a test that it runs emulated (and under what),
# LEDBOARD_BINFMT_HANDLER which binfmt_misc entry starts the target's programs that a test starts;
# those get the loader's root through the environment too.
find_program(LEDBOARD_EMULATOR_PROGRAM ${LEDBOARD_TARGET_EMULATOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR env QEMU_LD_PREFIX=${LEDBOARD_SYSROOT}
    LEDBOARD_EMULATOR=${LEDBOARD_TARGET_EMULATOR} LEDBOARD_BINFMT_HANDLER=${LEDBOARD_BINFMT_HANDLER}
    ${LEDBOARD_EMULATOR_PROGRAM})
