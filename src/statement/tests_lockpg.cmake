# The Oracle lock texts against a real lock manager: PostgreSQL through the
# pass-through Driver Manager (tests/passdm), which names the DBMS
# "Oracle". The test program finds it first on the library search path.
if(TARGET kzodb_realstack AND TARGET passdm)
  kzodb_add_test(NAME lock_oracle_pg_test
                 SOURCES ${KZODB_SRC}/statement/lock_oracle_pg_test.cpp
                 LIBS kzodb_realstack
                 ENV "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:passdm>"
                 LABELS realstack)
  add_dependencies(lock_oracle_pg_test passdm)
endif()
