# Tests of the connection subsystem: against the scripted Driver Manager
# (exact call sequences, injected failures), on every platform, and against
# the real stack (unixODBC with SQLite3 and, when configured, PostgreSQL).
if(TARGET fakedm)
  # An empty Windows directory on POSIX: no settings file of the machine's
  # can change what a connection records.
  set(_conn_windir ${CMAKE_CURRENT_BINARY_DIR}/connection_test_windir)
  file(MAKE_DIRECTORY ${_conn_windir})
  kzodb_add_test(NAME connection_test
                 SOURCES ${KZODB_SRC}/connection/connection_test.cpp
                 LIBS GTest::gmock FAKEDM full
                 ENV KZODB_WINDIR=${_conn_windir})
endif()
if(TARGET kzodb_realstack)
  kzodb_add_test(NAME connection_real_test
                 SOURCES ${KZODB_SRC}/connection/connection_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
  kzodb_add_test(NAME connection_mariadb_test
                 SOURCES ${KZODB_SRC}/connection/connection_mariadb_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
