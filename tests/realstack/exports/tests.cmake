# Handles freed through the real unixODBC: the Driver Manager's own handle
# checks answer, the driver adds nothing of its own.
kzodb_add_test(NAME exports_careless_real_test
               SOURCES ${CMAKE_CURRENT_LIST_DIR}/careless_real_test.cpp
               LIBS kz553odb_realstack LABELS realstack)
# These cases hand freed handles to unixODBC on purpose, and unixODBC
# reads (and writes) the freed memory to judge them: memcheck reports
# that inside the Driver Manager, and the answer then depends on what the
# freed memory holds, so memcheck leaves them out.
kzodb_split_test(exports_careless_real_test exports_careless_real_freed_test
                 "FreedHandlesTest.*")
