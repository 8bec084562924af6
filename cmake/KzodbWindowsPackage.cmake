# The Windows package: one zip with both widths of KZ553ODB.DLL, made by
# `cpack` in the 64-bit build (cmake/mingw-x86_64.cmake).
#
#   x86/KZ553ODB.DLL    the 32-bit DLL, taken from the 32-bit build
#                       (KZODB_WIN32_BUILD_DIR) when cpack runs
#   x64/KZ553ODB.DLL    this build's DLL
#   include/kz553odb.h  the public header
#   lib/kz553odb.def    the exported names
#   README.txt          how a host loads it (doc/windows-package.txt)
#
# The two widths are two builds, so the 32-bit DLL is looked for at
# packaging time, not at configure time: cpack fails when it is missing.
# The test windows_package (tests/wine) makes the package, checks its
# contents and runs the 64-bit host session against the unpacked DLL.
set(KZODB_WIN32_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-win CACHE PATH
    "The 32-bit Windows build whose KZ553ODB.DLL goes into the package's x86/")
set(KZODB_WIN32_DLL ${KZODB_WIN32_BUILD_DIR}/bin/KZ553ODB.DLL)

# Hosts load the DLL at run time; whoever links takes lib/kz553odb.def.
install(TARGETS kz553odb RUNTIME DESTINATION x64 COMPONENT driver
        ARCHIVE DESTINATION lib COMPONENT import EXCLUDE_FROM_ALL)
install(CODE "
  if(NOT EXISTS \"${KZODB_WIN32_DLL}\")
    message(FATAL_ERROR \"no 32-bit KZ553ODB.DLL in ${KZODB_WIN32_BUILD_DIR} \"
                        \"(cmake --workflow --preset windows builds it; KZODB_WIN32_BUILD_DIR names it)\")
  endif()" COMPONENT driver)
install(FILES ${KZODB_WIN32_DLL} DESTINATION x86 COMPONENT driver OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/include/kz553odb.h DESTINATION include COMPONENT driver)
install(FILES ${KZODB_DEF_FILE} DESTINATION lib COMPONENT driver)
set(KZODB_PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_SOURCE_DIR}/doc/windows-package.txt
               ${CMAKE_BINARY_DIR}/package-README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_BINARY_DIR}/package-README.txt DESTINATION . RENAME README.txt
        COMPONENT driver)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kz553odb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME kz553odb-${PROJECT_VERSION}-windows)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL driver)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
