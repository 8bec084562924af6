# Tests of the connection subsystem, one program per source file, against
# the scripted Driver Manager (exact call sequences, injected failures) on
# every platform, and against the real stack (unixODBC with SQLite3 and,
# when configured, PostgreSQL and MariaDB).
foreach(part codepage connect connsettings deadnet session workarounds)
  kzodb_add_test(NAME connection_${part}_test
                 SOURCES ${KZODB_SRC}/connection/${part}_test.cpp
                 LIBS GTest::gmock kzodb_test_support FAKEDM full)
endforeach()
if(NOT WIN32)
  foreach(name connection_real_test connection_mariadb_test)
    kzodb_add_test(NAME ${name} SOURCES ${KZODB_SRC}/connection/${name}.cpp
                   LIBS kzodb_realstack LABELS realstack)
  endforeach()
endif()
