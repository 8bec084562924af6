# Tests of the statement exports, one program per source file, against the
# scripted Driver Manager (exact call sequences, injected codes) on every
# platform, and against the real stack (unixODBC with SQLite3 and, when
# configured, PostgreSQL and MariaDB).
foreach(part exec result text longdata timeout)
  kzodb_add_test(NAME statement_${part}_test
                 SOURCES ${KZODB_SRC}/statement/${part}_test.cpp
                 LIBS GTest::gmock kzodb_test_support FAKEDM full)
endforeach()

# The memo path twice: with SQLBindParameter, and with a Driver Manager
# that lacks it (SQLSetParam).
foreach(variant full nobind)
  if(variant STREQUAL "full")
    set(_name statement_memo_test)
    set(_have 1)
  else()
    set(_name statement_memo_nobind_test)
    set(_have 0)
  endif()
  kzodb_add_test(NAME ${_name} SOURCES ${KZODB_SRC}/statement/memoparams_test.cpp
                 LIBS GTest::gmock kzodb_test_support FAKEDM ${variant})
  target_compile_definitions(${_name} PRIVATE KZST_HAVE_BINDPARAMETER=${_have})
endforeach()

# Block operations and the placeholder list failing on demand: the
# allocation-fault countdown stands between the driver and the block
# service, and the program's link wraps malloc (GNU ld does so for PE too).
kzodb_add_test(NAME statement_fault_test
               SOURCES ${KZODB_SRC}/statement/statement_fault_test.cpp
               LIBS GTest::gmock kzodb_test_support FAKEDM full)
target_link_options(statement_fault_test PRIVATE -Wl,--wrap=malloc)

# The locking statements; the lock options files go into the Windows
# directory.
kzodb_add_test(NAME lock_test
               SOURCES ${KZODB_SRC}/statement/lock_test.cpp
               LIBS GTest::gmock kzodb_test_support FAKEDM full)

if(NOT WIN32)
  foreach(name statement_real_test statement_longdata_real_test statement_mariadb_test
               statement_codepage_real_test)
    string(REPLACE "statement_longdata" "longdata" _source ${name})
    string(REPLACE "statement_codepage" "codepage" _source ${_source})
    kzodb_add_test(NAME ${name} SOURCES ${KZODB_SRC}/statement/${_source}.cpp
                   LIBS kzodb_realstack LABELS realstack)
  endforeach()
  # Several connections on one context, each with its own driver.
  kzodb_add_test(NAME statement_multiconn_real_test
                 SOURCES ${KZODB_SRC}/statement/multiconn_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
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
                 SOURCES ${KZODB_SRC}/statement/timeout_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack nomemcheck)
  set_tests_properties(statement_timeout_real_test PROPERTIES TIMEOUT 180)
endif()

# The Oracle lock texts against a real lock manager: PostgreSQL through the
# pass-through Driver Manager (tests/passdm), which names the DBMS
# "Oracle". The test program finds it first on the library search path.
# passdm is built only where unixODBC's libodbc.so.2 was found.
if(TARGET passdm)
  kzodb_add_test(NAME lock_oracle_pg_test
                 SOURCES ${KZODB_SRC}/statement/lock_oracle_pg_test.cpp
                 LIBS kzodb_realstack
                 ENV "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:passdm>"
                 LABELS realstack)
  add_dependencies(lock_oracle_pg_test passdm)
endif()
