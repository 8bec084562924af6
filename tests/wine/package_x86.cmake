# package_x86.cmake: brings the 32-bit DLL of the Windows package up to
# date. The package holds both widths and is made in the 64-bit build; its
# 32-bit DLL is another build's (the preset windows, build-win/).
#
#   cmake -DWIN32_BUILD=dir -DSOURCE_DIR=dir -P package_x86.cmake
#
# Fails unless WIN32_BUILD is a configured build of the sources in
# SOURCE_DIR; then builds its KZ553ODB.DLL (nothing to do when it is
# current), so that the package never takes a DLL older than the sources
# or one built from other sources. The package check then holds it to be
# a 32-bit image.
foreach(var WIN32_BUILD SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package_x86.cmake: ${var} not given")
  endif()
endforeach()

set(cache "${WIN32_BUILD}/CMakeCache.txt")
if(NOT EXISTS "${cache}")
  message(FATAL_ERROR "no 32-bit Windows build in ${WIN32_BUILD}: configure and build it first "
                      "(cmake --workflow --preset windows), or name another in KZODB_WIN32_BUILD_DIR")
endif()
file(STRINGS "${cache}" home REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
string(REGEX REPLACE "^[^=]*=" "" home "${home}")
file(REAL_PATH "${home}" home)
file(REAL_PATH "${SOURCE_DIR}" sources)
if(NOT home STREQUAL sources)
  message(FATAL_ERROR "${WIN32_BUILD} builds ${home}, not ${sources}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WIN32_BUILD}" --target kz553odb
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the 32-bit KZ553ODB.DLL in ${WIN32_BUILD} did not build (${rc})")
endif()
message(STATUS "32-bit KZ553ODB.DLL of ${WIN32_BUILD} up to date")
