# Runs kzhost with a Driver Manager configuration that declares two data
# sources, and checks that it prints exactly their names and succeeds.
# kzhost itself reports a list it could not release and blocks left behind.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/odbcinst.ini "[kzodb SQLite3]\nDriver = libsqlite3odbc.so\n")
file(WRITE ${WORK}/odbc.ini
     "[kzhost_first]\nDriver = kzodb SQLite3\nDatabase = ${WORK}/first.db\n\n"
     "[kzhost_second]\nDriver = kzodb SQLite3\nDatabase = ${WORK}/second.db\n")
set(ENV{ODBCSYSINI} ${WORK})
set(ENV{ODBCINI} ${WORK}/odbc.ini)
execute_process(COMMAND ${KZHOST} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kzhost failed (${rc}): ${err}")
endif()
if(NOT out STREQUAL "kzhost_first\nkzhost_second\n")
  message(FATAL_ERROR "kzhost printed:\n${out}\n(stderr: ${err})")
endif()
file(REMOVE_RECURSE ${WORK})
