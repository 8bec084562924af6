# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (x86_64).
#
# The same build as cmake/mingw-i686.cmake, for 64-bit hosts: the DLL has
# the same name and the same 28 undecorated exports (Win64 has a single
# calling convention, so nothing is decorated to begin with), and loads the
# 64-bit odbc32.dll at run time.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake ...
#
# The tests run under 64-bit Wine, in the same kind of prefix (WINEARCH=win64)
# as the 32-bit ones.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KZODB_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
