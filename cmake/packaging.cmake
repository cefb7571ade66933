# What a distribution package carries besides the programs: manual pages,
# bash completion, the udev rule, the copyright and changelog, and the CPack
# rules of the two .debs (`cpack -G DEB` in the build folder): sondrel, and
# sondrel-sim for developers.

# Whatever a build writes with a date in it (the manual pages, the packages'
# file times) takes the changelog's newest entry's, so the same source builds
# the same bytes (https://reproducible-builds.org/specs/source-date-epoch/).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(SONDREL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_program(SONDREL_PARSECHANGELOG dpkg-parsechangelog)
  if(SONDREL_PARSECHANGELOG)
    execute_process(COMMAND ${SONDREL_PARSECHANGELOG} -l ${PROJECT_SOURCE_DIR}/data/debian/changelog -S Timestamp
                    OUTPUT_VARIABLE SONDREL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog)
if(NOT SONDREL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(STATUS "No date of the changelog's newest entry: the manual pages and packages carry the build's")
  set(SONDREL_SOURCE_DATE_EPOCH)
endif()
set(source_date_env)
if(SONDREL_SOURCE_DATE_EPOCH)
  set(source_date_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${SONDREL_SOURCE_DATE_EPOCH})
endif()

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
      COMMAND ${source_date_env} ${SONDREL_HELP2MAN} --no-info --no-discard-stderr --section 1 "--name=${name}"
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

install(FILES data/completions/sondrel DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES data/completions/sondrel-sim DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        COMPONENT simulator)

# Lets the dialout group set a USB serial adapter's latency timer, which the
# program lowers while it holds the port. udev reads rules from its own
# folder whatever the prefix; only a /usr install goes there.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(SONDREL_UDEV_DIR udev udevdir)
  endif()
  if(NOT SONDREL_UDEV_DIR)
    set(SONDREL_UDEV_DIR /lib/udev)
  endif()
  set(SONDREL_UDEV_RULES_DIR ${SONDREL_UDEV_DIR}/rules.d)
else()
  set(SONDREL_UDEV_RULES_DIR lib/udev/rules.d)
endif()
install(FILES data/udev/60-sondrel.rules DESTINATION ${SONDREL_UDEV_RULES_DIR})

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
install(FILES data/debian/copyright ${SONDREL_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/sondrel-sim
        COMPONENT simulator)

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
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program simulator)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME sondrel)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME sondrel-sim)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
    "firmware upgrade wizard for current profilers
sondrel upgrades the CPU firmware of a Halvard Sonics acoustic current profiler
over RS-232 and keeps the instrument's calibration and transformation matrix:
it captures them, downloads the firmware and writes them back, read back and
compared. It runs as a wizard in a window or unattended on a terminal, keeps
an archive of every capture, and has a built-in simulated instrument for
practice runs.")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION
    "simulated current profiler served as a network serial port
sondrel-sim serves a simulated Halvard Sonics current profiler as an RFC 2217
network serial port, with faults to order (power cuts, refused or corrupted
writes, noise), so that sondrel or any other tool can be tried and tested
against it from another process.")
# The system's settings are the administrator's to change: an upgrade of the
# package keeps what they made of them.
file(WRITE ${PROJECT_BINARY_DIR}/debian/conffiles "${SONDREL_SYSTEM_SETTINGS_DIR}/sondrel.ini\n")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The settings and the udev rule lie outside the prefix.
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
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "fonts-liberation2, xdg-utils")

# The changelog's newest entry must be the version being packaged.
file(STRINGS data/debian/changelog changelog_head LIMIT_COUNT 1)
set(SONDREL_DEBIAN_VERSION ${SONDREL_UPSTREAM_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT changelog_head MATCHES "^sondrel \\(${SONDREL_DEBIAN_VERSION}\\) ")
  message(WARNING "data/debian/changelog has no entry for ${SONDREL_DEBIAN_VERSION} at its top")
endif()

# Read by cpack itself: the date goes to its environment, and each package's
# description starts with its own summary line, not the project's.
set(cpack_config "unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)\n")
if(SONDREL_SOURCE_DATE_EPOCH)
  string(APPEND cpack_config
         "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${SONDREL_SOURCE_DATE_EPOCH})\nendif()\n")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/cpack_config.cmake "${cpack_config}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_config.cmake)

include(CPack)
