# Tests of the driver frame. context_test.cpp is built once per Driver
# Manager the loader can meet, each program with only its own scripted
# variant on the library search path, and once with no Driver Manager to
# be found (on POSIX, a Driver Manager name that exists nowhere).
set(_context_test_src ${KZODB_SRC}/driver/context_test.cpp)
foreach(variant full nobind noproc)
  if(variant STREQUAL "full")
    set(_name context_test)
  else()
    set(_name context_${variant}_test)
  endif()
  kzodb_add_test(NAME ${_name} SOURCES ${_context_test_src} FAKEDM ${variant})
  string(TOUPPER ${variant} _upper)
  target_compile_definitions(${_name} PRIVATE CONTEXT_TEST_${_upper})
endforeach()

if(NOT WIN32)
  kzodb_add_test(NAME context_nodm_test SOURCES ${_context_test_src}
                 CORE kzodb_core_nodm)
else()
  # A Windows test without FAKEDM has no odbc32.dll beside it, and the
  # run's WINEDLLOVERRIDES=odbc32=n lets Wine take none of its own.
  kzodb_add_test(NAME context_nodm_test SOURCES ${_context_test_src})
endif()
target_compile_definitions(context_nodm_test PRIVATE CONTEXT_TEST_NODM)
