# Tests of the locking statements, against the scripted Driver Manager.
if(NOT WIN32 AND TARGET fakedm)
  kzodb_add_test(NAME lock_test
                 SOURCES ${KZODB_SRC}/statement/lock_test.cpp
                         ${KZODB_SRC}/catalog/blockfault_test_hook.cpp
                 FAKEDM full LIBS GTest::gmock)
endif()
