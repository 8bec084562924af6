# Tests of the catalog lists: against the scripted Driver Manager (with
# the block service's allocations failing on demand), on every platform,
# and against unixODBC with the SQLite, PostgreSQL and MariaDB drivers.
kzodb_add_test(NAME catalog_test
               SOURCES ${KZODB_SRC}/catalog/lists_test.cpp
                       ${KZODB_SRC}/catalog/columns_test.cpp
                       ${KZODB_SRC}/catalog/types_test.cpp
               LIBS GTest::gmock kzodb_test_support FAKEDM full)
if(NOT WIN32)
  foreach(name catalog_realstack_test catalog_mariadb_test)
    kzodb_add_test(NAME ${name} SOURCES ${KZODB_SRC}/catalog/${name}.cpp
                   LIBS kzodb_realstack LABELS realstack)
  endforeach()
  # One of the two real-stack suites of the short memcheck run.
  set_property(TEST catalog_realstack_test APPEND PROPERTY LABELS memcheck_short)
endif()
