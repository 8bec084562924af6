# Test helpers shared by every subsystem's tests.cmake.
find_package(GTest REQUIRED)

# kzodb_add_test(NAME n SOURCES s... [LIBS l...] [FAKEDM full|noproc|nobind]
#                [CORE kzodb_core|kzodb_core_nodm] [ENV VAR=value...]
#                [LABELS l...])
#
# One executable, one ctest entry. FAKEDM links the scripted Driver Manager
# (so its control calls are reachable) and points the library search path at
# the chosen variant, which the driver then loads by its bare file name.
# Tests without FAKEDM that load a Driver Manager get the system's.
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
    else()
      # scripts/wine_tests.sh puts this odbc32.dll beside the executable.
      list(APPEND env "KZODB_FAKEDM_DLL=$<TARGET_FILE:fakedm_${T_FAKEDM}>")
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
endfunction()
