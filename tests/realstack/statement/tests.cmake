# Statements, results, long values and the host code page against unixODBC
# with SQLite3, PostgreSQL and MariaDB, and several connections to them on
# one context (multiconn).
kzodb_add_test(NAME statement_real_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/statement_real_test.cpp
               LIBS kz553odb_realstack LABELS realstack)
kzodb_add_test(NAME statement_mariadb_real_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/statement_mariadb_real_test.cpp
               LIBS kz553odb_realstack LABELS realstack)
foreach(part longdata codepage multiconn)
  kzodb_add_test(NAME statement_${part}_real_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_real_test.cpp
                 LIBS kz553odb_realstack LABELS realstack)
endforeach()
# One of the two real-stack suites of the short memcheck run.
set_property(TEST statement_real_test APPEND PROPERTY LABELS memcheck_short)
# A failing statement's handle freed through unixODBC, which reads the
# freed memory to judge it: memcheck reports that inside the Driver
# Manager, so it leaves this case out.
kzodb_split_test(statement_real_test statement_real_failing_handle_test
                 "*FailingStatementHandsBackItsHandleAndDiagnostic*")
# The time limits of the settings file on real drivers; each wait has a
# watchdog of its own. It measures seconds, which memcheck would stretch.
kzodb_add_test(NAME statement_timeout_real_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeout_real_test.cpp
               LIBS kz553odb_realstack LABELS realstack nomemcheck)
set_tests_properties(statement_timeout_real_test PROPERTIES TIMEOUT 180)

# The Oracle lock texts against a real lock manager: PostgreSQL through the
# pass-through Driver Manager (tests/passdm), which names the DBMS
# "Oracle". The test program finds it first on the library search path.
# passdm is built only where unixODBC's libodbc.so.2 was found.
if(TARGET passdm)
  kzodb_add_test(NAME statement_lock_oracle_real_test
                 SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_oracle_real_test.cpp
                 LIBS kz553odb_realstack
                 ENV "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:passdm>"
                 LABELS realstack)
  add_dependencies(statement_lock_oracle_real_test passdm)
endif()
