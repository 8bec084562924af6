# Tests of the catalog lists: against the scripted Driver Manager (with
# the block service's allocations failing on demand), on every platform,
# and against unixODBC with the SQLite and PostgreSQL drivers.
if(TARGET fakedm)
  include(${CMAKE_SOURCE_DIR}/tests/common/service_hooks.cmake)
  kzodb_add_test(NAME catalog_test
                 SOURCES ${KZODB_SRC}/catalog/lists_test.cpp
                         ${KZODB_SRC}/catalog/columns_test.cpp
                         ${KZODB_SRC}/catalog/types_test.cpp
                         ${KZODB_SRC}/catalog/blockfault_test_hook.cpp
                 FAKEDM full LIBS GTest::gmock kzodb_service_hooks)
endif()
if(TARGET kzodb_realstack)
  kzodb_add_test(NAME catalog_realstack_test
                 SOURCES ${KZODB_SRC}/catalog/catalog_realstack_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
  kzodb_add_test(NAME catalog_mariadb_test
                 SOURCES ${KZODB_SRC}/catalog/catalog_mariadb_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
