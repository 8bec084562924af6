# Tests of the statement exports: against the scripted Driver Manager
# (exact call sequences, injected codes) and against the real stack
# (unixODBC with SQLite3 and, when configured, PostgreSQL).
if(NOT WIN32)
  kzodb_add_test(NAME statement_real_test
                 SOURCES ${KZODB_SRC}/statement/statement_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
