# Tests of the connection subsystem, one program per source file, against
# the scripted Driver Manager (exact call sequences, injected failures) on
# every platform, and against the real stack (unixODBC with SQLite3 and,
# when configured, PostgreSQL and MariaDB).
kzodb_add_test(NAME connection_connect_test
               SOURCES ${KZODB_SRC}/connection/connect_test.cpp
               LIBS GTest::gmock kzodb_test_support FAKEDM full)
kzodb_add_test(NAME connection_session_test
               SOURCES ${KZODB_SRC}/connection/session_test.cpp
               LIBS GTest::gmock kzodb_test_support FAKEDM full)
if(NOT WIN32)
  kzodb_add_test(NAME connection_real_test
                 SOURCES ${KZODB_SRC}/connection/connection_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
  kzodb_add_test(NAME connection_mariadb_test
                 SOURCES ${KZODB_SRC}/connection/connection_mariadb_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
