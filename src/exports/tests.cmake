# Careless input at all 28 exports, as one table, against the scripted
# Driver Manager; the service hooks keep the block count on Windows.
kzodb_add_test(NAME exports_careless_test
               SOURCES ${KZODB_SRC}/exports/careless_test.cpp
               LIBS kz553odb_test_support FAKEDM full)
# The export table's names, which the door table must all cover.
list(JOIN KZODB_EXPORT_NAMES " " _careless_names)
target_compile_definitions(exports_careless_test PRIVATE KZODB_EXPORT_LIST="${_careless_names}")
# Tests of the exported names and the call trace. exports_trace_load_test
# is the same program run with KZODB_TRACE set, for the trace started at
# load.
kzodb_add_test(NAME exports_trace_test SOURCES ${KZODB_SRC}/exports/trace_test.cpp FAKEDM full)
if(NOT WIN32)
  kzodb_add_test(NAME exports_trace_load_test SOURCES ${KZODB_SRC}/exports/trace_test.cpp
                 FAKEDM full ENV "KZODB_TRACE=${CMAKE_CURRENT_BINARY_DIR}/exports_trace_load_test.trace")
  target_compile_definitions(exports_trace_load_test PRIVATE TRACE_TEST_AT_LOAD)
endif()
# The library's export table against kz553odb.def, and what it imports
# (check_exports.sh): the .so of this build, or the DLL, read with the
# build machine's tools.
add_test(NAME exports_check
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh --def ${KZODB_DEF_FILE}
                 $<TARGET_FILE:kz553odb>)
set_tests_properties(exports_check PROPERTIES LABELS "exports;nomemcheck")
if(WIN32)
  set_tests_properties(exports_check PROPERTIES ENVIRONMENT "OBJDUMP_PE=${CMAKE_OBJDUMP}")
endif()
# The check itself refuses a library whose table is not that list: the
# block service's on POSIX, the scripted Driver Manager on Windows.
if(WIN32)
  set(_not_the_driver $<TARGET_FILE:fakedm_full>)
else()
  set(_not_the_driver $<TARGET_FILE:kzgmem>)
endif()
add_test(NAME exports_check_refuses
         COMMAND sh -c "\"$0\" --def \"$1\" \"$2\" || exit 0; echo 'the check passed it'; exit 1"
                 ${CMAKE_CURRENT_LIST_DIR}/check_exports.sh ${KZODB_DEF_FILE} ${_not_the_driver})
set_tests_properties(exports_check_refuses PROPERTIES LABELS "exports;nomemcheck"
  PASS_REGULAR_EXPRESSION "FAIL: (in kz553odb.def but not exported|exported but not in kz553odb.def): "
  FAIL_REGULAR_EXPRESSION "the check passed it")
if(WIN32)
  set_tests_properties(exports_check_refuses PROPERTIES ENVIRONMENT "OBJDUMP_PE=${CMAKE_OBJDUMP}")
endif()
