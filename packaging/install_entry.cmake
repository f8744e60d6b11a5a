# Runs at install time: writes the desktop entry with Exec naming the program
# under the prefix being installed to, then installs it. Given by the install
# rule: LAUNCHER_ENTRY_TEMPLATE, LAUNCHER_ENTRY_STAGING, LAUNCHER_PROGRAM_DIR and
# LAUNCHER_ENTRY_DIR (both relative to the prefix).
set(program "${CMAKE_INSTALL_PREFIX}/${LAUNCHER_PROGRAM_DIR}/halvorn-launcher")
get_filename_component(program "${program}" ABSOLUTE)
if(program MATCHES "[\r\n]")
  message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break: ${program}")
endif()

# Exec takes the path as one quoted argument, inside which \ " ` and $ are
# escaped with a backslash; the entry's own string escaping then doubles every
# backslash, and % is doubled because it starts a field code.
string(REGEX REPLACE "([\\\"`$])" "\\\\\\1" quoted "${program}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
set(LAUNCHER_EXEC "\"${quoted}\"")

# A staging file per destination, so that two installs at once never share one.
string(MD5 key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
get_filename_component(name "${LAUNCHER_ENTRY_TEMPLATE}" NAME_WLE)
set(staged "${LAUNCHER_ENTRY_STAGING}/${key}/${name}")
file(READ "${LAUNCHER_ENTRY_TEMPLATE}" entry)
string(CONFIGURE "${entry}" entry @ONLY)
file(WRITE "${staged}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${LAUNCHER_ENTRY_DIR}" TYPE FILE FILES "${staged}")
file(REMOVE_RECURSE "${LAUNCHER_ENTRY_STAGING}/${key}")
