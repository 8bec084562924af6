# Install layout and packages of the POSIX build.
#
# cmake --install puts the driver, the block service libkzgmem and its
# header, the public header, kzodb, a CMake package configuration
# (find_package(kz553odb): kz553odb::kz553odb, the driver, and
# kz553odb::kzgmem, the block service) and a pkg-config file (kz553odb.pc,
# whose "driver" variable names the library a host loads by path) in their
# usual places. Both configurations find the prefix from where they lie, so
# an install stays usable when it is moved, packaged or unpacked elsewhere.
# CPack makes one Debian package of the same files.
include(CMakePackageConfigHelpers)

# The driver finds the libkzgmem.so.1 installed beside it when a host has
# not loaded it already; kzodb finds both from its own folder.
set_target_properties(kz553odb PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS kz553odb LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kzgmem LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS kzodb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KZODB_INCLUDE}/kz553odb.h ${KZODB_INCLUDE}/kzgmem.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(KZODB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kz553odb)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kz553odbConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kz553odbConfig.cmake
  INSTALL_DESTINATION ${KZODB_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kz553odbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kz553odbConfig.cmake
              ${CMAKE_BINARY_DIR}/kz553odbConfigVersion.cmake
        DESTINATION ${KZODB_CMAKE_DIR})

file(RELATIVE_PATH KZODB_PC_TO_PREFIX /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" KZODB_PC_TO_PREFIX "${KZODB_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kz553odb.pc.in ${CMAKE_BINARY_DIR}/kz553odb.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kz553odb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Debian's policy wants a copyright file and a changelog (compressed, as
# dpkg-deb would) in the package's documentation folder.
find_program(KZODB_GZIP gzip REQUIRED)
set(_kzodb_changelog_gz ${CMAKE_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${_kzodb_changelog_gz}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
                   COMMAND ${KZODB_GZIP} -9nc ${CMAKE_CURRENT_LIST_DIR}/debian/changelog
                           > ${_kzodb_changelog_gz}
                   DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
# kzodb's manual page, compressed the same way.
set(_kzodb_man_gz ${CMAKE_BINARY_DIR}/debian/kzodb.1.gz)
add_custom_command(OUTPUT ${_kzodb_man_gz}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
                   COMMAND ${KZODB_GZIP} -9nc ${CMAKE_SOURCE_DIR}/tools/kzodb/kzodb.1
                           > ${_kzodb_man_gz}
                   DEPENDS ${CMAKE_SOURCE_DIR}/tools/kzodb/kzodb.1 VERBATIM)
add_custom_target(kzodb_changelog ALL DEPENDS ${_kzodb_changelog_gz} ${_kzodb_man_gz})
add_dependencies(kzodb kzodb_changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${_kzodb_changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kz553odb)
install(FILES ${_kzodb_man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# cpack installs what is built; it does not build "all" first (which
# holds every test), so a package made after scripts/run.sh, which builds
# kzodb and the libraries, takes seconds.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kz553odb)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kz553odb")
set(CPACK_PACKAGE_CONTACT "kz553odb maintainers <kz553odb@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ODBC access driver of the 4GL runtime, its block service and the kzodb tool")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
# The Driver Manager is loaded at run time, so no shared-library scan sees
# it; the rest is what the binaries link.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libreadline8, libodbc2 | libiodbc2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsqliteodbc, unixodbc-dev")
include(CPack)

if(KZODB_TESTS)
  # A host outside the tree against an install of this build, with
  # find_package and with pkg-config; then the Debian package unpacked into
  # a clean root, whose kzodb demo runs from the installed files.
  set(_install_test_args -DBUILD=${CMAKE_BINARY_DIR} -DSOURCE=${CMAKE_SOURCE_DIR}
      -DCC=${CMAKE_C_COMPILER} -DSANITIZE=${KZODB_SANITIZE}
      -DCONFIG=$<CONFIG> -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DBINDIR=${CMAKE_INSTALL_BINDIR}
      -DINCLUDEDIR=${CMAKE_INSTALL_INCLUDEDIR})
  add_test(NAME install_consumer_test
           COMMAND ${CMAKE_COMMAND} ${_install_test_args}
                   -DWORK=${CMAKE_BINARY_DIR}/install_consumer_test
                   -P ${CMAKE_SOURCE_DIR}/tests/install/consumer_test.cmake)
  add_test(NAME deb_package_test
           COMMAND ${CMAKE_COMMAND} ${_install_test_args}
                   -DWORK=${CMAKE_BINARY_DIR}/deb_package_test
                   -P ${CMAKE_SOURCE_DIR}/tests/install/deb_test.cmake)
  # Both install this build tree: they must not overlap. The leak check is
  # off in the programs they start, as for kzhost_test.
  set_tests_properties(install_consumer_test deb_package_test PROPERTIES
                       RESOURCE_LOCK kzodb_install ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  kzodb_sanitizer_env(install_consumer_test deb_package_test)
endif()
