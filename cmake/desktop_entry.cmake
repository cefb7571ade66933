# Run at install time: writes the desktop entry for the prefix being
# installed to. A program in a folder on every PATH is named alone; one
# elsewhere by its full path (quoted when it has blanks), which is where it
# runs from once DESTDIR's staging is over.
if(IS_ABSOLUTE "${SONDREL_BINDIR}")
  set(bindir "${SONDREL_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${SONDREL_BINDIR}")
endif()
if(bindir STREQUAL "/usr/bin" OR bindir STREQUAL "/usr/local/bin")
  set(SONDREL_EXEC sondrel)
elseif(bindir MATCHES " ")
  set(SONDREL_EXEC "\"${bindir}/sondrel\"")
else()
  set(SONDREL_EXEC "${bindir}/sondrel")
endif()
configure_file("${SONDREL_SOURCE_DIR}/data/sondrel.desktop.in" "${SONDREL_BINARY_DIR}/install/sondrel.desktop" @ONLY)
