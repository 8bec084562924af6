# Connections, diagnostics and transactions against unixODBC with SQLite3,
# PostgreSQL and MariaDB.
foreach(part connection_real connection_mariadb_real)
  kzodb_add_test(NAME ${part}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp
                 LIBS kz553odb_realstack LABELS realstack)
endforeach()
