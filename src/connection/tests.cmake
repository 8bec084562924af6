# Tests of the connection subsystem: against the scripted Driver Manager
# (exact call sequences, injected failures) and against the real stack
# (unixODBC with SQLite3 and, when configured, PostgreSQL).
if(TARGET fakedm)
  kzodb_add_test(NAME connection_test
                 SOURCES ${KZODB_SRC}/connection/connection_test.cpp
                 LIBS GTest::gmock FAKEDM full)
endif()
if(TARGET kzodb_realstack)
  kzodb_add_test(NAME connection_real_test
                 SOURCES ${KZODB_SRC}/connection/connection_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
