# The test programs' hooks on the driver's calls to the global memory
# service (and, on Windows, MessageBoxA): see service_hooks.h. Included by
# each tests.cmake that needs them; a test links kzodb_service_hooks, whose
# object lands in the program itself, where the hooks must be.
include_guard(GLOBAL)

if(WIN32)
  add_library(kzodb_service_hooks OBJECT
              ${CMAKE_SOURCE_DIR}/tests/common/service_hooks_win.cpp)
else()
  add_library(kzodb_service_hooks OBJECT
              ${CMAKE_SOURCE_DIR}/tests/common/service_hooks_posix.cpp)
  target_link_libraries(kzodb_service_hooks PUBLIC ${CMAKE_DL_LIBS})
endif()
# The POSIX header's message capture is GoogleTest's.
target_link_libraries(kzodb_service_hooks PUBLIC GTest::gtest)
target_include_directories(kzodb_service_hooks PRIVATE ${KZODB_INCLUDE} ${KZODB_SRC}
                           ${CMAKE_SOURCE_DIR}/tests)
