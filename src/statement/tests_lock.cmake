# Tests of the locking statements, against the scripted Driver Manager, on
# every platform: the lock options files go into the Windows directory.
if(TARGET fakedm)
  include(${CMAKE_SOURCE_DIR}/tests/common/service_hooks.cmake)
  kzodb_add_test(NAME lock_test
                 SOURCES ${KZODB_SRC}/statement/lock_test.cpp
                         ${KZODB_SRC}/catalog/blockfault_test_hook.cpp
                 FAKEDM full LIBS GTest::gmock kzodb_service_hooks)
endif()
