# Run at install time: writes and installs the desktop entry for the prefix
# being installed to. A program in a folder on every PATH is named alone; one
# elsewhere by its full path (quoted when it has blanks), which is where it
# runs from once DESTDIR's staging is over.
function(sondrel_full_path relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

sondrel_full_path("${SONDREL_BINDIR}" bindir)
sondrel_full_path("${SONDREL_DATADIR}" datadir)
if(bindir STREQUAL "/usr/bin" OR bindir STREQUAL "/usr/local/bin")
  set(SONDREL_EXEC sondrel)
elseif(bindir MATCHES " ")
  set(SONDREL_EXEC "\"${bindir}/sondrel\"")
else()
  set(SONDREL_EXEC "${bindir}/sondrel")
endif()
# One written entry per destination, so installs to two prefixes at once do
# not take each other's.
string(SHA1 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(written "${SONDREL_BINARY_DIR}/desktop-entry/${destination}/sondrel.desktop")
configure_file("${SONDREL_SOURCE_DIR}/data/sondrel.desktop.in" "${written}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${written}")
