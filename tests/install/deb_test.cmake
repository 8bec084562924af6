# Builds the Debian package of this build with CPack, installs it with dpkg
# into a clean root (an empty dpkg database; the system's libraries stand in
# for the dependencies), and runs the installed kzodb demo, which must load
# the driver installed beside it and pass its memo check.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/root/var/lib/dpkg/info ${WORK}/root/var/lib/dpkg/updates)
file(TOUCH ${WORK}/root/var/lib/dpkg/status)
set(config_args "")
if(CONFIG)
  set(config_args -C ${CONFIG})
endif()
run(NAME cpack COMMAND cpack -G DEB ${config_args} -B ${WORK}/pkg --config ${BUILD}/CPackConfig.cmake)
file(GLOB debs ${WORK}/pkg/*.deb)
list(LENGTH debs n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "cpack made ${n} packages: ${debs}")
endif()

run(NAME "dpkg-deb --field" COMMAND dpkg-deb --field ${debs} Package Depends OUTPUT fields)
if(NOT fields MATCHES "Package: kz553odb\n" OR NOT fields MATCHES "Depends: [^\n]*libodbc2")
  message(FATAL_ERROR "package fields:\n${fields}")
endif()
run(NAME "dpkg-deb --contents" COMMAND dpkg-deb --contents ${debs} OUTPUT contents)
foreach(f ./usr/${BINDIR}/kzodb ./usr/${LIBDIR}/libkz553odb.so ./usr/${LIBDIR}/libkzgmem.so.1
          ./usr/${INCLUDEDIR}/kz553odb.h ./usr/${INCLUDEDIR}/kzgmem.h
          ./usr/${LIBDIR}/pkgconfig/kz553odb.pc ./usr/${LIBDIR}/cmake/kz553odb/kz553odbConfig.cmake
          ./usr/share/doc/kz553odb/copyright ./usr/share/doc/kz553odb/changelog.gz
          ./usr/share/man/man1/kzodb.1.gz)
  string(FIND "${contents}" " ${f}" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks ${f}:\n${contents}")
  endif()
endforeach()

set(root ${WORK}/root)
run(NAME "dpkg --install into the clean root"
    COMMAND dpkg --root=${root} --force-depends --force-not-root --log=/dev/null
            --install ${debs})
run(NAME "dpkg --status" COMMAND dpkg --root=${root} --status kz553odb OUTPUT status)
if(NOT status MATCHES "Status: install ok installed")
  message(FATAL_ERROR "dpkg does not list the package as installed:\n${status}")
endif()

run(NAME "the installed kzodb demo" COMMAND ${root}/usr/${BINDIR}/kzodb demo --dir ${WORK}/demo
    OUTPUT out)
# kzodb names the driver it loaded by the path it found it under.
string(REGEX MATCH "driver library: ([^\n]*)\n" _ "${out}")
set(loaded "${CMAKE_MATCH_1}")
file(REAL_PATH "${root}/usr/${LIBDIR}/libkz553odb.so" installed)
if(loaded STREQUAL "" OR NOT EXISTS "${loaded}")
  set(at -1)
else()
  file(REAL_PATH "${loaded}" loaded)
  string(COMPARE EQUAL "${loaded}" "${installed}" same)
  if(same)
    set(at 0)
  else()
    set(at -1)
  endif()
endif()
if(at LESS 0 OR NOT out MATCHES "memo check: [0-9]+ bytes in [^\n]*: identical")
  message(FATAL_ERROR "the installed demo did not run from the package's files:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
