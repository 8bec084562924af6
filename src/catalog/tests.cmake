# Tests of the catalog lists, one program per source file, against the
# scripted Driver Manager (with the block service's allocations failing on
# demand), on every platform. The real-server suites are in
# tests/realstack/catalog.
foreach(part lists columns types)
  kzodb_add_test(NAME catalog_${part}_test
                 SOURCES ${KZODB_SRC}/catalog/${part}_test.cpp
                 LIBS GTest::gmock kz553odb_test_support FAKEDM full)
endforeach()
