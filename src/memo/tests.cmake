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

# The fuzz target's corpus, replayed once per input by a plain main. It
# names the corpus by its path in the source tree, so it runs natively only
# (the Windows test runner starts each test without arguments).
if(NOT WIN32)
  add_executable(kzms_fuzz_replay ${KZODB_SRC}/memo/kzms_fuzz.cpp
                                  ${KZODB_SRC}/memo/fuzz_replay.cpp)
  target_link_libraries(kzms_fuzz_replay PRIVATE kzodb_memo)
  add_test(NAME kzms_fuzz_corpus
           COMMAND kzms_fuzz_replay ${KZODB_SRC}/memo/fuzz_corpus)
endif()
