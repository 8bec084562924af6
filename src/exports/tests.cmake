# Tests of the exported names and the call trace. trace_load_test is the
# same program run with KZODB_TRACE set, for the trace started at load.
kzodb_add_test(NAME trace_test SOURCES ${KZODB_SRC}/exports/trace_test.cpp FAKEDM full)
if(NOT WIN32)
  kzodb_add_test(NAME trace_load_test SOURCES ${KZODB_SRC}/exports/trace_test.cpp
                 FAKEDM full ENV "KZODB_TRACE=${CMAKE_CURRENT_BINARY_DIR}/trace_load_test.trace")
  target_compile_definitions(trace_load_test PRIVATE TRACE_TEST_AT_LOAD)
endif()
