# Run on a manual page help2man wrote (-DPAGE=...): the exit codes that end
# the program's --help become the page's EXIT STATUS section. A page with no
# such part is left as it is.
file(READ "${PAGE}" text)
string(REGEX MATCH "\nExit codes \\(([^\n]*)\\):\n" heading "${text}")
if(heading)
  string(REPLACE ", " " and " runs "${CMAKE_MATCH_1}")
  string(REPLACE "${heading}" "\n.SH \"EXIT STATUS\"\nThe exit codes of ${runs}:\n" text "${text}")
  file(WRITE "${PAGE}" "${text}")
endif()
