# Tests of the platform layer and, on POSIX, the block service. They need
# no Driver Manager.
if(NOT WIN32)
  find_package(Threads REQUIRED)
  kzodb_add_test(NAME platform_kzgmem_test
                 SOURCES ${KZODB_SRC}/platform/posix/kzgmem_test.cpp
                 LIBS Threads::Threads
                 ENV ASAN_OPTIONS=allocator_may_return_null=1)
  # The failed huge allocation must come back as null under ASan too; the
  # export check reads the library's dynamic symbols with nm.
  target_compile_definitions(platform_kzgmem_test PRIVATE
    KZGMEM_NM="${CMAKE_NM}" KZGMEM_LIBRARY="$<TARGET_FILE:kzgmem>")
  kzodb_add_test(NAME platform_posix_test
                 SOURCES ${KZODB_SRC}/platform/posix/platform_posix_test.cpp)
  target_compile_definitions(platform_posix_test PRIVATE
    KZODB_WINDIR_DEFAULT="${KZODB_WINDIR_DEFAULT}")
  # A machine without a Driver Manager: the one name to load is one that
  # exists nowhere.
  kzodb_add_test(NAME platform_nodm_test
                 SOURCES ${KZODB_SRC}/platform/posix/platform_nodm_test.cpp
                 ENV KZODB_DRIVER_MANAGER=libkzodb-no-such-dm.so.2)
else()
  # The Windows layer against the real system calls, under Wine.
  kzodb_add_test(NAME platform_win_test SOURCES ${KZODB_SRC}/platform/win/platform_win_test.cpp)
endif()

# The conversion between the host's code page and UTF-8, the same cases on
# every platform.
kzodb_add_test(NAME platform_textconv_test SOURCES ${KZODB_SRC}/platform/textconv_test.cpp)
# "ACP" in a process whose code page the test command sets: under Wine a
# Japanese locale (the active code page 932), on POSIX a UTF-8 one.
if(WIN32)
  kzodb_add_test(NAME platform_textconv_acp_test
                 SOURCES ${KZODB_SRC}/platform/textconv_acp_test.cpp
                 ENV LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 KZTEST_ACP=932)
else()
  kzodb_add_test(NAME platform_textconv_acp_test
                 SOURCES ${KZODB_SRC}/platform/textconv_acp_test.cpp
                 ENV LC_ALL=C.UTF-8 KZTEST_ACP=65001)
endif()
