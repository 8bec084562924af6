# package_check.cmake: unpacks the Windows package and checks what it
# holds, then puts a host program beside the unpacked 64-bit DLL.
#
#   cmake -DZIP=file.zip -DOUT=dir -DHOST_EXE=program.exe -P package_check.cmake
#
# OUT is emptied first; the package's one top folder is unpacked into it.
# Fails unless the zip holds exactly the files below, each DLL is a PE
# image of its width, and the header and .def are the sources' own.
foreach(var ZIP OUT HOST_EXE SOURCE_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package_check.cmake: ${var} not given")
  endif()
endforeach()
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "no package ${ZIP}")
endif()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${OUT}")
file(GLOB top LIST_DIRECTORIES true RELATIVE "${OUT}" "${OUT}/*")
list(LENGTH top n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "the package has ${n} top entries (${top}), not one folder")
endif()
set(root "${OUT}/${top}")
message(STATUS "unpacked ${ZIP} into ${root}")

file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
list(SORT files)
set(expected README.txt include/kz553odb.h lib/kz553odb.def x64/KZ553ODB.DLL x86/KZ553ODB.DLL)
message(STATUS "files: ${files}")
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${files}\nnot\n  ${expected}")
endif()

# machine_of DLL VAR: the COFF machine of a PE image (14c i386, 8664 x64).
function(machine_of dll var)
  file(READ "${dll}" mz LIMIT 2 HEX)
  if(NOT mz STREQUAL "4d5a")
    message(FATAL_ERROR "${dll} is not a PE image")
  endif()
  file(READ "${dll}" lfanew OFFSET 60 LIMIT 4 HEX)
  string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew "${lfanew}")
  math(EXPR at "0x${lfanew}")
  file(READ "${dll}" sig OFFSET ${at} LIMIT 6 HEX)
  if(NOT sig MATCHES "^50450000")
    message(FATAL_ERROR "${dll} has no PE signature")
  endif()
  string(REGEX REPLACE "^50450000(..)(..)$" "\\2\\1" machine "${sig}")
  set(${var} ${machine} PARENT_SCOPE)
endfunction()
foreach(pair "x86;014c" "x64;8664")
  list(GET pair 0 dir)
  list(GET pair 1 want)
  machine_of("${root}/${dir}/KZ553ODB.DLL" machine)
  message(STATUS "${dir}/KZ553ODB.DLL: machine ${machine}")
  if(NOT machine STREQUAL want)
    message(FATAL_ERROR "${dir}/KZ553ODB.DLL has machine ${machine}, not ${want}")
  endif()
endforeach()

foreach(pair "include/kz553odb.h;include/kz553odb.h" "lib/kz553odb.def;src/exports/kz553odb.def")
  list(GET pair 0 packed)
  list(GET pair 1 source)
  file(SHA256 "${root}/${packed}" a)
  file(SHA256 "${SOURCE_DIR}/${source}" b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${packed} differs from ${source}")
  endif()
endforeach()

# The host program runs from the unpacked x64 folder, beside its DLL.
file(COPY "${HOST_EXE}" DESTINATION "${root}/x64")
message(STATUS "package ok; host program in ${root}/x64")
