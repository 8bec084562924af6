# What the two Windows toolchain files share (cmake/mingw-i686.cmake,
# cmake/mingw-x86_64.cmake): each sets CMAKE_SYSTEM_PROCESSOR and
# KZODB_MINGW_TRIPLET, then includes this file.
set(CMAKE_SYSTEM_NAME Windows)

# Debian ships each compiler twice, by thread model. GoogleTest needs
# std::mutex, which GCC 12 has only with the posix model; winpthread is then
# linked in statically, so the images still import only system DLLs.
# -DKZODB_MINGW_THREADS=win32 picks the other variant (no tests then).
if(NOT KZODB_MINGW_THREADS)
  set(KZODB_MINGW_THREADS posix)
endif()
set(CMAKE_C_COMPILER ${KZODB_MINGW_TRIPLET}-gcc-${KZODB_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${KZODB_MINGW_TRIPLET}-g++-${KZODB_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${KZODB_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${KZODB_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KZODB_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${KZODB_MINGW_TRIPLET}-objdump CACHE FILEPATH "")

# Libraries cross-built beside ours (GoogleTest) are found through
# KZODB_MINGW_EXTRA_ROOT, a prefix added to the search roots.
set(CMAKE_FIND_ROOT_PATH /usr/${KZODB_MINGW_TRIPLET})
if(KZODB_MINGW_EXTRA_ROOT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${KZODB_MINGW_EXTRA_ROOT})
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KZODB_MINGW_EXTRA_ROOT
     KZODB_MINGW_THREADS)

# Programs run on the build machine; everything else is the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every image is self-contained: libgcc and libstdc++ are linked in, so an
# image imports only system DLLs and runs under Wine or on a bare system.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs on the build machine, so it is looked for outside the target's
# root. Without it the Windows tests still build, and fail when run.
find_program(KZODB_WINE wine NO_CMAKE_FIND_ROOT_PATH)
if(KZODB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KZODB_WINE})
endif()
