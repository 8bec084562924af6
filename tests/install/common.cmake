# Helpers of the install and package tests: run a command and stop the test
# with its output when it fails, and an ODBC configuration of their own.

# run(NAME name COMMAND ... [OUTPUT var] [ENV VAR=value...])
function(run)
  cmake_parse_arguments(R "" "NAME;OUTPUT" "COMMAND;ENV" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${R_ENV} ${R_COMMAND}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${R_NAME} failed (${rc}):\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# expect_equal(what actual expected)
function(expect_equal what actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(FATAL_ERROR "${what}: got\n[${actual}]\nexpected\n[${expected}]")
  endif()
endfunction()

# An ODBC configuration in DIR declaring one data source. Listing data
# sources reads odbc.ini only; no ODBC driver is loaded for it.
function(write_odbc_config dir dsn)
  file(WRITE ${dir}/odbcinst.ini "[kz SQLite3]\nDriver = libsqlite3odbc.so\n")
  file(WRITE ${dir}/odbc.ini "[${dsn}]\nDriver = kz SQLite3\nDatabase = ${dir}/${dsn}.db\n")
endfunction()
