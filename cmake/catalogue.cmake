# The drive's parameter catalogue "Data/VIVuvev_P.mdb" is generated from the readable sources in
# servotool/sql/catalogue/ with the sqlite3 command-line tool.
find_program(SQLITE3_PROGRAM sqlite3 REQUIRED)

set(CATALOGUE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/servotool/sql/catalogue)
set(CATALOGUE_FILE ${SERVOTOOL_BUNDLE}/Data/VIVuvev_P.mdb)
set(CATALOGUE_SOURCES
  ${CATALOGUE_SOURCE_DIR}/build.sql
  ${CATALOGUE_SOURCE_DIR}/parameters.csv
  ${CATALOGUE_SOURCE_DIR}/choices.csv)

# Built under a temporary name and moved into place, so a failed build never leaves a half-made
# catalogue behind for the program or the tests.
add_custom_command(
  OUTPUT ${CATALOGUE_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SERVOTOOL_BUNDLE}/Data/Tmp
  COMMAND ${CMAKE_COMMAND} -E remove -f ${CATALOGUE_FILE}.part
  COMMAND ${SQLITE3_PROGRAM} -bail ${CATALOGUE_FILE}.part ".read build.sql"
  COMMAND ${CMAKE_COMMAND} -E rename ${CATALOGUE_FILE}.part ${CATALOGUE_FILE}
  DEPENDS ${CATALOGUE_SOURCES}
  WORKING_DIRECTORY ${CATALOGUE_SOURCE_DIR}
  COMMENT "Generating the parameter catalogue Data/VIVuvev_P.mdb"
  VERBATIM)
add_custom_target(servotool_catalogue ALL DEPENDS ${CATALOGUE_FILE})

# Everything that links the program's code (the program and every test) gets the catalogue.
add_dependencies(servotool_core servotool_catalogue)
