# Tests of the memo placeholder subsystem. They link the subsystem alone
# (kzodb_memo) and need no Driver Manager.
kzodb_add_test(NAME sqlscan_test SOURCES ${KZODB_SRC}/memo/sqlscan_test.cpp
               CORE kzodb_memo)
kzodb_add_test(NAME kzms_test SOURCES ${KZODB_SRC}/memo/kzms_test.cpp
               CORE kzodb_memo)
# Brings its own KZMS_DupName, so the library's is not linked.
kzodb_add_test(NAME kzms_oom_test SOURCES ${KZODB_SRC}/memo/kzms_oom_test.cpp
               CORE kzodb_memo)
kzodb_add_test(NAME memoheader_test SOURCES ${KZODB_SRC}/memo/memoheader_test.cpp
               CORE kzodb_memo)
