# What `cmake --install` puts beside the program, and the Debian package made from it with
# `cpack -G DEB`. Included last from the top CMakeLists.txt, after every install() rule.
# The program itself is installed next to its target, in the component Runtime.
include(GNUInstallDirs)

# The manual page, compressed at build time so the build tree holds what the package ships.
set(LEDBOARD_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/ledboard.1.gz)
add_custom_command(
  OUTPUT ${LEDBOARD_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/doc/ledboard.1
          -DOUTPUT=${LEDBOARD_MAN_PAGE} -P ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/ledboard.1 ${PROJECT_SOURCE_DIR}/cmake/GzipFile.cmake
  COMMENT "Compressing the manual page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${LEDBOARD_MAN_PAGE})
# Building the program builds all that `cmake --install` and the package take, so that
# `cmake --build build --target ledboard` is enough before either.
add_dependencies(ledboard man_page)

install(FILES ${LEDBOARD_MAN_PAGE}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)

set(LEDBOARD_PACKAGE_MAINTAINER "ledboard maintainers <ledboard@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ledboard)
set(CPACK_PACKAGE_VENDOR "ledboard")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description under the summary line (Debian wants one; CPack has none by default).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "ledboard drives a hobby LED display board wired to a PC parallel port. It draws an\n"
    "80x25 PC colour text screen in the terminal and offers three programs: a counter, a\n"
    "dice and a random number selector, each stepped by the board's push switch S2.\n"
    "\n"
    "Without hardware it runs on a virtual board inside the terminal, whose switch is the\n"
    "Space key. A real board is reached through the kernel's ppdev driver (libieee1284),\n"
    "or on GPIO lines (a Raspberry Pi's header, any Linux GPIO chip) through the kernel's\n"
    "GPIO character device.")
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
# `cpack --config CPackSourceConfig.cmake` packs the sources, without build trees and Git data.
# No backslashes: CPack writes these into its configuration files, which it reads back as CMake
# code, where `\.` is an invalid escape.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/[.]cache/")

include(CPack)
