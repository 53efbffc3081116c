# What `cmake --install` puts beside the program, and the Debian package made from it with
# `cpack -G DEB`. Included last from the top CMakeLists.txt, after every install() rule.
# The program itself is installed next to its target, in the component Runtime.
include(GNUInstallDirs)

# The manual page and the changelog, compressed at build time so the build tree holds what the
# package ships.
set(LEDBOARD_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/ledboard.1.gz)
set(LEDBOARD_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.gz)
foreach(pair "doc/ledboard.1;${LEDBOARD_MAN_PAGE}" "doc/changelog;${LEDBOARD_CHANGELOG}")
  list(GET pair 0 input)
  list(GET pair 1 output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/${input}
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${input} ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
    COMMENT "Compressing ${input}"
    VERBATIM)
endforeach()
add_custom_target(man_page ALL DEPENDS ${LEDBOARD_MAN_PAGE} ${LEDBOARD_CHANGELOG})
# Building the program builds all that `cmake --install` and the package take, so that
# `cmake --build build --target ledboard` is enough before either.
add_dependencies(ledboard man_page)

# The copyright file in Debian's machine-readable format, made from LICENSE at configure time so
# that the two never disagree: the notice's holder and year, then the licence text indented, its
# empty lines written as " ." as the format wants. Only the program's own sources are covered:
# the libraries it links are shared ones, each with its own package and copyright file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
if(NOT licence_text MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\" followed by the licence text")
endif()
set(LEDBOARD_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_body "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n" "\n " licence_body " ${licence_body}")
set(LEDBOARD_COPYRIGHT ${PROJECT_BINARY_DIR}/doc/copyright)
file(CONFIGURE OUTPUT ${LEDBOARD_COPYRIGHT} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ledboard
Comment: Released under the MIT licence, which this format calls Expat.

Files: *
Copyright: ${LEDBOARD_COPYRIGHT_HOLDER}
License: Expat
${licence_body}
" @ONLY)

install(FILES ${LEDBOARD_MAN_PAGE}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
# The licence goes wherever the program goes, as its terms ask.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${LEDBOARD_COPYRIGHT} ${LEDBOARD_CHANGELOG}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

set(LEDBOARD_PACKAGE_MAINTAINER "ledboard maintainers <ledboard@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledboard)
set(CPACK_PACKAGE_VENDOR "ledboard")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description under the summary line (Debian wants one; CPack has none by default),
# its lines short enough for an 80-column terminal once dpkg indents them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ledboard drives a hobby LED display board: it draws an 80x25 PC colour\n"
    "text screen in the terminal and offers three programs, a counter, a dice\n"
    "and a random number selector, each stepped by the board's switch S2.\n"
    "\n"
    "The board may hang on a PC parallel port (through the kernel's ppdev\n"
    "driver and libieee1284), on GPIO lines (a Raspberry Pi's header or any\n"
    "Linux GPIO chip, through the GPIO character device) or on an Arduino\n"
    "running StandardFirmata on USB. Without hardware it runs on a virtual\n"
    "board drawn beside the screen, whose switch is the Space key.")
# One package of the Runtime component only (the program, its manual page and its README), so
# nothing that a test or benchmark, or a library found at configure time, installs gets in.
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
# The package's directories take the umask of whoever runs cpack (CMake's default directory
# permissions do not override it): build packages with the usual umask 022.

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LEDBOARD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed from the libraries the program links (needs dpkg-shlibdeps, dpkg-dev);
# the architecture is CPack's default, the output of `dpkg --print-architecture`.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# A cross build (cmake/toolchains/) packages for its target, its Depends taken from the target's
# libraries in the sysroot, whose shlibs and symbols files scripts/cross.sh gathers there.
if(CMAKE_CROSSCOMPILING AND LEDBOARD_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${LEDBOARD_DEBIAN_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${LEDBOARD_TARGET_LIBRARY_DIRS})
endif()
# `cpack --config CPackSourceConfig.cmake` packs the sources, without build trees and Git data.
# No backslashes: CPack writes these into its configuration files, which it reads back as CMake
# code, where `\.` is an invalid escape.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")

include(CPack)
