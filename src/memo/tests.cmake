# Tests of the memo placeholder subsystem. They need no Driver Manager.
kzodb_add_test(NAME memo_sqlscan_test SOURCES ${KZODB_SRC}/memo/sqlscan_test.cpp)
kzodb_add_test(NAME memo_kzms_test SOURCES ${KZODB_SRC}/memo/kzms_test.cpp)
# Brings its own KZMS_DupName, which kz553odb_core's kzms_name.o then does not
# add.
kzodb_add_test(NAME memo_kzms_oom_test SOURCES ${KZODB_SRC}/memo/kzms_oom_test.cpp)
kzodb_add_test(NAME memo_memoheader_test SOURCES ${KZODB_SRC}/memo/memoheader_test.cpp)
