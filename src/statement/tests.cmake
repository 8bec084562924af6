# Tests of the statement exports, one program per source file, against the
# scripted Driver Manager (exact call sequences, injected codes) on every
# platform. The real-server suites are in tests/realstack/statement.
foreach(part exec result text longdata timeout lock)
  kzodb_add_test(NAME statement_${part}_test
                 SOURCES ${KZODB_SRC}/statement/${part}_test.cpp
                 LIBS GTest::gmock kz553odb_test_support FAKEDM full)
endforeach()

# The memo path twice: with SQLBindParameter, and with a Driver Manager
# that lacks it (SQLSetParam).
foreach(variant full nobind)
  if(variant STREQUAL "full")
    set(_name statement_memoparams_test)
    set(_have 1)
  else()
    set(_name statement_memoparams_nobind_test)
    set(_have 0)
  endif()
  kzodb_add_test(NAME ${_name} SOURCES ${KZODB_SRC}/statement/memoparams_test.cpp
                 LIBS GTest::gmock kz553odb_test_support FAKEDM ${variant})
  target_compile_definitions(${_name} PRIVATE KZST_HAVE_BINDPARAMETER=${_have})
endforeach()

# Block operations and the placeholder list failing on demand: the
# allocation-fault countdown stands between the driver and the block
# service, and the program's link wraps malloc (GNU ld does so for PE too).
kzodb_add_test(NAME statement_fault_test
               SOURCES ${KZODB_SRC}/statement/statement_fault_test.cpp
               LIBS GTest::gmock kz553odb_test_support FAKEDM full)
target_link_options(statement_fault_test PRIVATE -Wl,--wrap=malloc)
