# The catalog lists against unixODBC with the SQLite, PostgreSQL and
# MariaDB drivers.
foreach(part catalog_real catalog_mariadb_real)
  kzodb_add_test(NAME ${part}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp
                 LIBS kz553odb_realstack LABELS realstack)
endforeach()
# One of the two real-stack suites of the short memcheck run.
set_property(TEST catalog_real_test APPEND PROPERTY LABELS memcheck_short)
