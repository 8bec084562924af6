# Tests of the driver frame. context_test.cpp is built once per Driver
# Manager the loader can meet, each program with only its own scripted
# variant on the library search path, and once with no Driver Manager to
# be found.
set(_context_test_src ${KZODB_SRC}/driver/context_test.cpp)
foreach(variant full nobind noproc)
  if(variant STREQUAL "full")
    set(_name driver_context_test)
  else()
    set(_name driver_context_${variant}_test)
  endif()
  kzodb_add_test(NAME ${_name} SOURCES ${_context_test_src} FAKEDM ${variant})
  string(TOUPPER ${variant} _upper)
  target_compile_definitions(${_name} PRIVATE CONTEXT_TEST_${_upper})
endforeach()

# On POSIX the one Driver Manager to load is named by KZODB_DRIVER_MANAGER
# and exists nowhere; on Windows no odbc32.dll lies beside the test and
# Wine takes none of its own (cmake/KzodbTesting.cmake).
if(NOT WIN32)
  set(_nodm_env ENV KZODB_DRIVER_MANAGER=libkzodb-no-such-dm.so.2)
endif()
kzodb_add_test(NAME driver_context_nodm_test SOURCES ${_context_test_src} ${_nodm_env})
target_compile_definitions(driver_context_nodm_test PRIVATE CONTEXT_TEST_NODM)

# The movable blocks over the global memory service, with the
# allocation-fault countdown failing a lock or a growth on demand. On
# Windows the import hooks count the blocks and keep MemFree's message box
# from showing.
kzodb_add_test(NAME driver_memblock_test SOURCES ${KZODB_SRC}/driver/memblock_test.cpp
               LIBS kz553odb_test_support)
