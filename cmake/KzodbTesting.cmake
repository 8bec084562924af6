# Test helpers shared by every subsystem's tests.cmake.
find_package(GTest REQUIRED)

if(WIN32)
  # The Windows tests run under Wine, the toolchain's emulator, each from a
  # folder of its own under wine-tests/ and all in one Wine prefix that the
  # fixture wine_prefix (tests/wine) makes afresh for every ctest run and
  # removes after it. odbc32=n keeps Wine's own odbc32.dll out, so a test
  # finds the scripted one beside it, or none, as on a system without one.
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(WARNING "wine not found: the Windows tests build, but fail when run")
  endif()
  set(KZODB_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(KZODB_WINE_TESTS_DIR ${CMAKE_BINARY_DIR}/wine-tests)
  set(KZODB_WINE_ENV WINEPREFIX=${KZODB_WINE_PREFIX} WINEARCH=win64 WINEDEBUG=-all
      DISPLAY= WINEDLLOVERRIDES=odbc32=n)
endif()

# kzodb_wine_test(<name> [FAKEDM full|noproc|nobind])
#
# The Windows side of the test <name> (its target and its ctest entry): it
# is built into KZODB_WINE_TESTS_DIR/<name>, with KZ553ODB.DLL and, given
# FAKEDM, that variant of the scripted Driver Manager as odbc32.dll beside
# it, and runs there under Wine in the run's prefix, for at most 300 s and
# never beside another Windows test.
function(kzodb_wine_test name)
  cmake_parse_arguments(W "" "FAKEDM" "" ${ARGN})
  set(dir ${KZODB_WINE_TESTS_DIR}/${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  # Copied again whenever the DLL or the variant is rebuilt, even when the
  # test itself is not relinked.
  set(beside ${dir}/KZ553ODB.DLL)
  add_custom_command(OUTPUT ${dir}/KZ553ODB.DLL
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kz553odb> ${dir}/KZ553ODB.DLL
    DEPENDS kz553odb VERBATIM)
  if(W_FAKEDM)
    list(APPEND beside ${dir}/odbc32.dll)
    add_custom_command(OUTPUT ${dir}/odbc32.dll
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fakedm_${W_FAKEDM}> ${dir}/odbc32.dll
      DEPENDS fakedm_${W_FAKEDM} VERBATIM)
  endif()
  add_custom_target(${name}_wine_files ALL DEPENDS ${beside})
  add_dependencies(${name} ${name}_wine_files)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${KZODB_WINE_ENV})
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_prefix)
  # The tests share the prefix's C:\windows, where several write the
  # driver's settings files: one at a time.
  set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${dir} TIMEOUT 300
                       RESOURCE_LOCK kzodb_wine_windows_directory)
endfunction()

# kzodb_add_test(NAME n SOURCES s... [LIBS l...] [FAKEDM full|noproc|nobind]
#                [CORE kzodb_core|kzodb_core_nodm] [ENV VAR=value...]
#                [LABELS l...])
#
# One executable, one ctest entry. FAKEDM links the scripted Driver Manager
# (so its control calls are reachable) and points the library search path at
# the chosen variant, which the driver then loads by its bare file name
# (on Windows: puts it beside the test, see kzodb_wine_test). Tests without
# FAKEDM that load a Driver Manager get the system's.
function(kzodb_add_test)
  cmake_parse_arguments(T "" "NAME;FAKEDM;CORE" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(NOT T_CORE)
    set(T_CORE kzodb_core)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${KZODB_INCLUDE} ${KZODB_SRC}
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_CORE} GTest::gtest GTest::gtest_main ${T_LIBS})
  set(env ${T_ENV})
  # Under the sanitizers every block reallocation moves, so a pointer kept
  # across a move is caught instead of silently staying valid.
  if(KZODB_SANITIZE AND NOT WIN32)
    list(APPEND env "KZGMEM_MOVE_ON_REALLOC=1")
  endif()
  if(T_FAKEDM)
    target_link_libraries(${T_NAME} PRIVATE fakedm)
    if(NOT WIN32)
      list(APPEND env "LD_LIBRARY_PATH=$<TARGET_FILE_DIR:fakedm_${T_FAKEDM}>")
    endif()
    add_dependencies(${T_NAME} fakedm_${T_FAKEDM})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(env)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(WIN32)
    kzodb_wine_test(${T_NAME} FAKEDM ${T_FAKEDM})
  endif()
endfunction()
