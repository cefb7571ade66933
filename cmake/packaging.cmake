# What a distribution package carries besides the programs: manual pages,
# bash completion, the copyright and changelog, and the CPack rules of the
# .deb (`cpack -G DEB` in the build folder).

# The manual pages are the programs' own --help and --version, so they never
# fall behind the options; sondrel's exit codes, the last part of its --help,
# become the page's EXIT STATUS.
find_program(SONDREL_HELP2MAN help2man)
if(SONDREL_HELP2MAN)
  configure_file(data/man/sondrel.h2m.in ${PROJECT_BINARY_DIR}/man/sondrel.h2m @ONLY)
  configure_file(data/man/sondrel-sim.h2m ${PROJECT_BINARY_DIR}/man/sondrel-sim.h2m COPYONLY)
  foreach(program_name_component IN ITEMS "sondrel|firmware upgrade wizard for current profilers|program"
                                          "sondrel-sim|a simulated current profiler served as a network serial port|simulator")
    string(REPLACE "|" ";" program_name_component "${program_name_component}")
    list(GET program_name_component 0 program)
    list(GET program_name_component 1 name)
    list(GET program_name_component 2 component)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${SONDREL_HELP2MAN} --no-info --no-discard-stderr --section 1 "--name=${name}"
              --include ${PROJECT_BINARY_DIR}/man/${program}.h2m --output ${page} $<TARGET_FILE:${program}>
      COMMAND ${CMAKE_COMMAND} -DPAGE=${page} -P ${PROJECT_SOURCE_DIR}/cmake/man_exit_status.cmake
      COMMAND gzip -9nf ${page}
      DEPENDS ${program} ${PROJECT_BINARY_DIR}/man/${program}.h2m ${PROJECT_SOURCE_DIR}/cmake/man_exit_status.cmake
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    add_custom_target(${program}_man_page ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()
else()
  message(STATUS "help2man not found: the manual pages are left out")
endif()

install(FILES data/completions/sondrel data/completions/sondrel-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# Debian wants the changelog compressed without a name or time stamp in it.
set(SONDREL_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${SONDREL_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/debian/changelog ${PROJECT_BINARY_DIR}/changelog.Debian
  COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog
  VERBATIM)
add_custom_target(sondrel_changelog ALL DEPENDS ${SONDREL_CHANGELOG})
install(FILES data/debian/copyright ${SONDREL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian's upstream version is the program's without a zero fourth part
# (1.0.0.0 is 1.0.0), which the program itself shows as 1.00.
if(PROJECT_VERSION_TWEAK EQUAL 0)
  set(SONDREL_UPSTREAM_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
else()
  set(SONDREL_UPSTREAM_VERSION ${PROJECT_VERSION})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sondrel)
set(CPACK_PACKAGE_VERSION ${SONDREL_UPSTREAM_VERSION})
set(CPACK_PACKAGE_VENDOR "The sondrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware upgrade wizard for current profilers")
set(CPACK_PACKAGE_DESCRIPTION
    "sondrel upgrades the CPU firmware of a Halvard Sonics acoustic current profiler
over RS-232 and keeps the instrument's calibration and transformation matrix:
it captures them, downloads the firmware and writes them back, read back and
compared. It runs as a wizard in a window or unattended on a terminal, keeps
an archive of every capture, and comes with a simulated instrument
(sondrel-sim) served as a network serial port.")
# The system's settings are the administrator's to change: an upgrade of the
# package keeps what they made of them.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${SONDREL_SYSTEM_SETTINGS_DIR}/sondrel.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The settings lie outside the prefix.
set(CPACK_SET_DESTDIR ON)
# The manual page names installed paths, so the package installs where the
# build was configured to (the release preset: /usr).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The sondrel developers <sondrel@example.org>" CACHE STRING
    "The Maintainer field of the .deb")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt and C++ libraries come from dpkg-shlibdeps; the fonts the dialogs
# are drawn in and the viewer of the read-me are used without being linked.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, xdg-utils")

# The changelog's newest entry must be the version being packaged.
file(STRINGS data/debian/changelog changelog_head LIMIT_COUNT 1)
set(SONDREL_DEBIAN_VERSION ${SONDREL_UPSTREAM_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT changelog_head MATCHES "^sondrel \\(${SONDREL_DEBIAN_VERSION}\\) ")
  message(WARNING "data/debian/changelog has no entry for ${SONDREL_DEBIAN_VERSION} at its top")
endif()

include(CPack)
