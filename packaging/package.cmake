# Installation rules and the Debian package (cpack -G DEB).
#
# rbear_install_program(NAME) installs the program NAME into bin and its
# manual page doc/NAME.1.in into section 1. The page is configured first
# (@PROJECT_VERSION@ becomes the project's version) into the build tree's
# doc/NAME.1, then compressed there as doc/NAME.1.gz (gzip -9n: no name, no
# time stamp, so the package is the same whenever it is built). A second
# program takes one more call of it.

function(rbear_install_program name)
  set(page ${PROJECT_BINARY_DIR}/doc/${name}.1)
  configure_file(${PROJECT_SOURCE_DIR}/doc/${name}.1.in ${page} @ONLY)
  rbear_gzip(${name}_manual ${page})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# rbear_gzip(TARGET FILE): FILE.gz next to FILE, made by TARGET (part of
# the default build).
function(rbear_gzip target file)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND gzip -9nkf ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
endfunction()

# The documents every Debian package carries: the copyright file, and the
# changelog of a native package (the same changes as CHANGELOG.md, in the
# Debian format), under /usr/share/doc/rbear.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog
               COPYONLY)
rbear_gzip(rbear_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(RBEAR_MAINTAINER "rbear developers <rbear@example.org>"
    CACHE STRING "Maintainer of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rbear)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RBEAR_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RBEAR_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "range and bearing from home to a list of stations, a chart and exports")
set(CPACK_PACKAGE_DESCRIPTION
    "Programs for a home position in kpl1.txt and a list of stations in
kpl2.txt, both fixed-column text files in the current directory.
rbear works out the great-circle range in statute miles and the initial
bearing from home to every station, and writes both into the list. It runs
on a text terminal and, without one, writes its screen as plain lines to
standard output.
rbear-map draws the list around home as an SVG chart (an azimuthal
equidistant projection with range rings and the station names), with the
same ranges and bearings; it never writes either file.
rbear-list writes positions given as decimal degrees or Maidenhead
locators, or imported from ADIF logs, CSV and GeoJSON, into the files;
checks them as rbear reads them; and exports the list with the long path
as GeoJSON, KML or CSV for map programs.
rbear-turn points an antenna rotator at a station of the list, a position,
a locator or a call sign, by the short or the long path, through hamlib:
its network daemon rotctld or a rotator model on a serial port, within the
rotator's own limits, with progress on the terminal and a stop on Ctrl-C.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the shared libraries the binaries load (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
