# Tests of the statement exports: against the scripted Driver Manager
# (exact call sequences, injected codes) and against the real stack
# (unixODBC with SQLite3 and, when configured, PostgreSQL).
if(NOT WIN32)
  kzodb_add_test(NAME statement_real_test
                 SOURCES ${KZODB_SRC}/statement/statement_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
  kzodb_add_test(NAME statement_longdata_real_test
                 SOURCES ${KZODB_SRC}/statement/longdata_real_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
  kzodb_add_test(NAME statement_mariadb_test
                 SOURCES ${KZODB_SRC}/statement/statement_mariadb_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
if(TARGET fakedm)
  kzodb_add_test(NAME statement_test
                 SOURCES ${KZODB_SRC}/statement/statement_test.cpp
                 LIBS GTest::gmock FAKEDM full)
  kzodb_add_test(NAME statement_longdata_test
                 SOURCES ${KZODB_SRC}/statement/longdata_test.cpp
                 LIBS GTest::gmock FAKEDM full)
endif()
if(TARGET fakedm)
  # The memo path twice: with SQLBindParameter, and with a Driver Manager
  # that lacks it (SQLSetParam).
  kzodb_add_test(NAME statement_memo_test
                 SOURCES ${KZODB_SRC}/statement/memoparams_test.cpp
                 LIBS GTest::gmock FAKEDM full)
  kzodb_add_test(NAME statement_memo_nobind_test
                 SOURCES ${KZODB_SRC}/statement/memoparams_test.cpp
                 LIBS GTest::gmock FAKEDM nobind)
  target_compile_definitions(statement_memo_test PRIVATE KZST_HAVE_BINDPARAMETER=1)
  target_compile_definitions(statement_memo_nobind_test PRIVATE KZST_HAVE_BINDPARAMETER=0)
endif()
if(TARGET fakedm)
  # Block operations and the placeholder list failing on demand: the
  # program's service hooks stand between the driver and the block
  # service, and its link wraps malloc (GNU ld does so for PE too).
  include(${CMAKE_SOURCE_DIR}/tests/common/service_hooks.cmake)
  kzodb_add_test(NAME statement_fault_test
                 SOURCES ${KZODB_SRC}/statement/statement_fault_test.cpp
                 LIBS GTest::gmock kzodb_service_hooks FAKEDM full)
  target_link_options(statement_fault_test PRIVATE -Wl,--wrap=malloc)
endif()
