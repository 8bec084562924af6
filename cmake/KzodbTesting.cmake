# Test helpers shared by every subsystem's tests.cmake.

# GoogleTest: the system's, or, given KZODB_GTEST_SOURCE_DIR (the Windows
# presets: Debian's sources in /usr/src/googletest), built here from those
# sources with this build's toolchain.
set(KZODB_GTEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest sources to build with this toolchain instead of find_package(GTest)")
if(KZODB_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${KZODB_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/_deps/googletest
                   EXCLUDE_FROM_ALL)
  # Its own CMake files name the targets GTest::gtest, GTest::gmock, ...
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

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

# kzodb_sanitizer_env(<test>...)
#
# In the sanitizer build, the options every test runs with, unless the test
# sets that variable itself: LeakSanitizer on, UndefinedBehaviorSanitizer
# stopping at the first report with its stack.
function(kzodb_sanitizer_env)
  if(NOT KZODB_SANITIZE OR WIN32)
    return()
  endif()
  foreach(test IN LISTS ARGN)
    get_test_property(${test} ENVIRONMENT env)
    if(NOT env)
      set(env "")
    endif()
    set(add "")
    if(NOT env MATCHES "(^|;)ASAN_OPTIONS=")
      list(APPEND add "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0")
    endif()
    if(NOT env MATCHES "(^|;)UBSAN_OPTIONS=")
      list(APPEND add "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    endif()
    if(add)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${add})
    endif()
  endforeach()
endfunction()

# The database servers of the real-stack tests, as ctest fixtures. The
# fixture <name>'s setup test starts the server in a folder of /tmp named
# after the build (/tmp/kzodb-srv-<key>/<name>/) and writes
# ${CMAKE_BINARY_DIR}/servers/<name>.env, the
# server's variables as shell KEY='value' lines (what `<script> env`
# prints); its cleanup test stops it and removes both. The tests' server
# lookup (tests/realstack) takes the process environment first and these
# files second. When the environment already names a server
# (<PREFIX>_HOST), the fixture starts nothing. A server that cannot start
# fails the setup, and with it every test that requires the fixture, when
# <REQUIRE> is 1 in the environment; otherwise its tests skip what needs it.
set(KZODB_SERVERS_DIR ${CMAKE_BINARY_DIR}/servers)

# kzodb_server_fixture(<name> SCRIPT <start/stop script> PREFIX <KZODB_X>
#                      REQUIRE <KZODB_REQUIRE_X>)
function(kzodb_server_fixture name)
  cmake_parse_arguments(S "" "SCRIPT;PREFIX;REQUIRE" "" ${ARGN})
  set(args -DNAME=${name} -DSCRIPT=${S_SCRIPT} -DSERVERS=${KZODB_SERVERS_DIR}
           -DPREFIX=${S_PREFIX} -DREQUIRE=${S_REQUIRE})
  add_test(NAME server_${name}_start
           COMMAND ${CMAKE_COMMAND} ${args} -DACTION=start
                   -P ${CMAKE_SOURCE_DIR}/cmake/KzodbServerFixture.cmake)
  add_test(NAME server_${name}_stop
           COMMAND ${CMAKE_COMMAND} ${args} -DACTION=stop
                   -P ${CMAKE_SOURCE_DIR}/cmake/KzodbServerFixture.cmake)
  set_tests_properties(server_${name}_start PROPERTIES FIXTURES_SETUP ${name}
                       LABELS "server;nomemcheck" TIMEOUT 300)
  set_tests_properties(server_${name}_stop PROPERTIES FIXTURES_CLEANUP ${name}
                       LABELS "server;nomemcheck" TIMEOUT 300)
endfunction()

# The Windows build's real-stack session (tests/wine) reaches PostgreSQL.
kzodb_server_fixture(pg SCRIPT ${CMAKE_SOURCE_DIR}/tests/servers/pg.sh
                     PREFIX KZODB_PG REQUIRE KZODB_REQUIRE_PG)
if(NOT WIN32)
  kzodb_server_fixture(mariadb SCRIPT ${CMAKE_SOURCE_DIR}/tests/servers/mariadb.sh
                       PREFIX KZODB_MARIADB REQUIRE KZODB_REQUIRE_MARIADB)
endif()
# The servers a real-stack test may reach (label realstack).
set(KZODB_REALSTACK_FIXTURES pg mariadb)

# GoogleTest's headers are most of a test file's compile time: every test
# program reuses one precompiled header of them, made by kz553odb_test_pch
# with the same flags as the tests (kz553odb_core's, GoogleTest's and the
# build's own; an executable, so position-independent code is -fPIE as
# theirs is). C sources, if a test has any, compile without it.
file(WRITE ${CMAKE_BINARY_DIR}/kz553odb_test_pch.cpp "// The test programs' precompiled header.\n")
add_executable(kz553odb_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/kz553odb_test_pch.cpp)
target_link_libraries(kz553odb_test_pch PRIVATE kz553odb_core GTest::gtest GTest::gmock
                      GTest::gtest_main)
target_precompile_headers(kz553odb_test_pch PRIVATE
  "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<gmock/gmock.h>>")
target_compile_options(kz553odb_test_pch PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)

# kzodb_add_test(NAME n SOURCES s... [LIBS l...] [FAKEDM full|noproc|nobind]
#                [ENV VAR=value...] [LABELS l...])
#
# One executable, one ctest entry, linked with kz553odb_core. FAKEDM links the
# scripted Driver Manager (so its control calls are reachable) and points
# the library search path at the chosen variant, which the driver then
# loads by its bare file name (on Windows: puts it beside the test, see
# kzodb_wine_test). Tests without FAKEDM that load a Driver Manager get the
# system's. A test of the label realstack requires the server fixtures.
function(kzodb_add_test)
  cmake_parse_arguments(T "" "NAME;FAKEDM" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${KZODB_INCLUDE} ${KZODB_SRC}
                             ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE kz553odb_core GTest::gtest GTest::gtest_main ${T_LIBS})
  target_precompile_headers(${T_NAME} REUSE_FROM kz553odb_test_pch)
  # The compiler says so when it cannot use the header, instead of quietly
  # parsing GoogleTest's headers again.
  target_compile_options(${T_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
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
  if("realstack" IN_LIST T_LABELS AND NOT WIN32)
    set_property(TEST ${T_NAME} APPEND PROPERTY FIXTURES_REQUIRED ${KZODB_REALSTACK_FIXTURES})
  endif()
  kzodb_sanitizer_env(${T_NAME})
  if(WIN32)
    kzodb_wine_test(${T_NAME} FAKEDM ${T_FAKEDM})
  endif()
endfunction()

# kzodb_split_test(<test> <name> <gtest filter>)
#
# Runs the cases of <test> that the filter names as a ctest entry <name> of
# their own (same program, environment, labels, fixtures and lock, and the
# label nomemcheck), and the rest under <test>: every case still runs, and
# memcheck can leave out the ones it cannot judge.
function(kzodb_split_test test name filter)
  add_test(NAME ${name} COMMAND ${test})
  foreach(prop ENVIRONMENT LABELS FIXTURES_REQUIRED RESOURCE_LOCK)
    get_test_property(${test} ${prop} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${prop} "${value}")
    endif()
  endforeach()
  set_property(TEST ${name} APPEND PROPERTY LABELS nomemcheck)
  # The two halves work on the same tables: never at the same time.
  set_property(TEST ${test} ${name} APPEND PROPERTY RESOURCE_LOCK ${test}_halves)
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${filter}")
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
endfunction()
