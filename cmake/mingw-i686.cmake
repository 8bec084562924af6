# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (i686).
#
# The ODBC headers (sql.h, sqlext.h) are mingw-w64's own; the library links
# none of the ODBC libraries, since it loads odbc32.dll at run time.
# Use: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake ...
#
# The tests run under Wine, the cross-compiling emulator: ctest starts each
# Windows executable as `wine test.exe` (cmake/KzodbTesting.cmake gives it
# its folder and its Wine prefix).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KZODB_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
