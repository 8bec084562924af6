# Careless input at all 28 exports, as one table, against the scripted
# Driver Manager; the service hooks keep the block count on Windows.
if(TARGET fakedm)
  include(${CMAKE_SOURCE_DIR}/tests/common/service_hooks.cmake)
  kzodb_add_test(NAME careless_test
                 SOURCES ${KZODB_SRC}/exports/careless_test.cpp
                 FAKEDM full LIBS kzodb_service_hooks)
endif()
# Handles freed through the real unixODBC: the Driver Manager's own handle
# checks answer, the driver adds nothing of its own.
if(TARGET kzodb_realstack)
  kzodb_add_test(NAME careless_realstack_test
                 SOURCES ${KZODB_SRC}/exports/careless_realstack_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
