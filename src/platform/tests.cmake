# Tests of the POSIX platform layer, the block service and the movable
# blocks built on it. They link only the platform objects and the block
# allocator, not the whole driver, and need no Driver Manager. On Windows
# the movable blocks are tested here too (the platform layer itself is in
# tests/wine).
if(NOT WIN32)
  add_library(kzodb_platform_core STATIC
    $<TARGET_OBJECTS:kzodb_platform> $<TARGET_OBJECTS:kzodb_strutil>
    ${KZODB_SRC}/driver/memblock.cpp)
  target_include_directories(kzodb_platform_core PUBLIC ${KZODB_INCLUDE} ${KZODB_SRC})
  target_link_libraries(kzodb_platform_core PUBLIC kzgmem ${CMAKE_DL_LIBS})

  add_library(kzodb_platform_core_nodm STATIC $<TARGET_OBJECTS:kzodb_platform_nodm>
    $<TARGET_OBJECTS:kzodb_strutil>)
  target_include_directories(kzodb_platform_core_nodm PUBLIC ${KZODB_INCLUDE} ${KZODB_SRC})
  target_link_libraries(kzodb_platform_core_nodm PUBLIC kzgmem ${CMAKE_DL_LIBS})

  find_package(Threads REQUIRED)
  kzodb_add_test(NAME kzgmem_test
                 SOURCES ${KZODB_SRC}/platform/posix/kzgmem_test.cpp
                 CORE kzodb_platform_core LIBS Threads::Threads
                 ENV ASAN_OPTIONS=allocator_may_return_null=1)
  # The failed huge allocation must come back as null under ASan too; the
  # export check reads the library's dynamic symbols with nm.
  target_compile_definitions(kzgmem_test PRIVATE
    KZGMEM_NM="${CMAKE_NM}" KZGMEM_LIBRARY="$<TARGET_FILE:kzgmem>")
  kzodb_add_test(NAME platform_posix_test
                 SOURCES ${KZODB_SRC}/platform/posix/platform_posix_test.cpp
                 CORE kzodb_platform_core)
  target_compile_definitions(platform_posix_test PRIVATE
    KZODB_WINDIR_DEFAULT="${KZODB_WINDIR_DEFAULT}")
  kzodb_add_test(NAME platform_nodm_test
                 SOURCES ${KZODB_SRC}/platform/posix/platform_nodm_test.cpp
                 CORE kzodb_platform_core_nodm)
  # The allocation-fault countdown fails a lock or a growth on demand.
  kzodb_add_test(NAME memblock_test
                 SOURCES ${KZODB_SRC}/driver/memblock_test.cpp
                 CORE kzodb_platform_core LIBS kzodb_test_support)
else()
  # The movable blocks over the system's own global memory. The import
  # hooks count the blocks and keep MemFree's message box from showing.
  kzodb_add_test(NAME memblock_test
                 SOURCES ${KZODB_SRC}/driver/memblock_test.cpp
                 LIBS kzodb_test_support)
endif()

# The conversion between the host's code page and UTF-8, the same cases on
# every platform.
kzodb_add_test(NAME textconv_test SOURCES ${KZODB_SRC}/platform/textconv_test.cpp)
