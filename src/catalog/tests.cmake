# Tests of the catalog lists: against the scripted Driver Manager (with
# the block service's allocations failing on demand), and against
# unixODBC with the SQLite and PostgreSQL drivers.
if(NOT WIN32)
  if(TARGET fakedm)
    kzodb_add_test(NAME catalog_test
                   SOURCES ${KZODB_SRC}/catalog/lists_test.cpp
                           ${KZODB_SRC}/catalog/columns_test.cpp
                           ${KZODB_SRC}/catalog/types_test.cpp
                           ${KZODB_SRC}/catalog/blockfault_test_hook.cpp
                   FAKEDM full LIBS GTest::gmock)
  endif()
  if(TARGET kzodb_realstack)
    kzodb_add_test(NAME catalog_realstack_test
                   SOURCES ${KZODB_SRC}/catalog/catalog_realstack_test.cpp
                   LIBS kzodb_realstack LABELS realstack)
  endif()
endif()
