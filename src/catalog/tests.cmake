# Tests of the catalog lists: against the scripted Driver Manager, and
# against unixODBC with the SQLite and PostgreSQL drivers.
if(NOT WIN32)
  kzodb_add_test(NAME catalog_realstack_test
                 SOURCES ${KZODB_SRC}/catalog/catalog_realstack_test.cpp
                 LIBS kzodb_realstack LABELS realstack)
endif()
