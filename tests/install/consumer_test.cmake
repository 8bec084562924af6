# Installs this build into a fresh prefix and builds two hosts outside the
# tree against it: one with find_package(kz553odb), one with pkg-config.
# Each must run from the installed files and print the data source of an
# ODBC configuration of its own. The installed kzodb must find its driver
# beside it.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(prefix ${WORK}/prefix)
set(config_args "")
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
run(NAME "cmake --install" COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
    ${config_args})

foreach(f ${LIBDIR}/libkz553odb.so ${LIBDIR}/libkzgmem.so.1
          ${LIBDIR}/libkzgmem.so ${INCLUDEDIR}/kz553odb.h
          ${INCLUDEDIR}/kzgmem.h ${BINDIR}/kzodb
          ${LIBDIR}/cmake/kz553odb/kz553odbConfig.cmake
          ${LIBDIR}/cmake/kz553odb/kz553odbConfigVersion.cmake
          ${LIBDIR}/pkgconfig/kz553odb.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the install lacks ${f}")
  endif()
endforeach()

write_odbc_config(${WORK} kzinstall_dsn)
set(odbc_env ODBCSYSINI=${WORK} ODBCINI=${WORK}/odbc.ini)
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=address,undefined")
endif()

# find_package
run(NAME "configuring the find_package host"
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/tests/install/consumer -B ${WORK}/consumer
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${CC} "-DCMAKE_C_FLAGS=${flags}"
            -DCMAKE_BUILD_TYPE=Release)
run(NAME "building the find_package host" COMMAND ${CMAKE_COMMAND} --build ${WORK}/consumer)
run(NAME "loading_host" COMMAND ${WORK}/consumer/loading_host ENV ${odbc_env} OUTPUT out)
expect_equal("loading_host (find_package)" "${out}" "kzinstall_dsn\n")
run(NAME "linked_host" COMMAND ${WORK}/consumer/linked_host ENV ${odbc_env} OUTPUT out)
expect_equal("linked_host (find_package)" "${out}"
             "placeholder memo kind 3\nkzinstall_dsn\n")

# pkg-config
set(pc_env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig)
foreach(query cflags libs driver libdir)
  set(arg --${query})
  if(query MATCHES "driver|libdir")
    set(arg --variable=${query})
  endif()
  run(NAME "pkg-config ${arg}" COMMAND pkg-config ${arg} kz553odb ENV ${pc_env}
      OUTPUT pc_${query})
  string(STRIP "${pc_${query}}" pc_${query})
endforeach()
file(REAL_PATH "${pc_driver}" driver)
file(REAL_PATH "${prefix}/${LIBDIR}/libkz553odb.so" installed)
expect_equal("pkg-config's driver" "${driver}" "${installed}")
separate_arguments(cflags UNIX_COMMAND "${pc_cflags} ${flags}")
separate_arguments(libs UNIX_COMMAND "${pc_libs}")
run(NAME "compiling the pkg-config host"
    COMMAND ${CC} ${cflags} -DKZ_DRIVER="${driver}" ${SOURCE}/tests/install/host.c
            -o ${WORK}/pc_host ${libs} -Wl,-rpath,${pc_libdir} -ldl)
run(NAME "pc_host" COMMAND ${WORK}/pc_host ENV ${odbc_env} OUTPUT out)
expect_equal("pc_host (pkg-config)" "${out}" "kzinstall_dsn\n")

# The installed kzodb loads the installed driver, found from its own folder.
run(NAME "installed kzodb" COMMAND ${prefix}/${BINDIR}/kzodb sources ENV ${odbc_env}
    OUTPUT out)
expect_equal("installed kzodb sources" "${out}" "kzinstall_dsn\n")
file(REMOVE_RECURSE ${WORK})
