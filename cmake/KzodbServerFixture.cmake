# The setup and cleanup tests of a server fixture (kzodb_server_fixture,
# cmake/KzodbTesting.cmake), run as
#   cmake -DACTION=start|stop -DNAME=<name> -DSCRIPT=<script> -DSERVERS=<dir>
#         -DPREFIX=<KZODB_X> -DREQUIRE=<KZODB_REQUIRE_X> -P KzodbServerFixture.cmake
# <script> start|stop|env DIR is the server's own command (tests/servers/pg.sh,
# tests/servers/mariadb.sh).
foreach(var ACTION NAME SCRIPT SERVERS PREFIX REQUIRE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KzodbServerFixture.cmake: -D${var}=... missing")
  endif()
endforeach()
# The server's own folder stands apart from the build, in /tmp: as root the
# server runs as another user, who must be able to reach it (a build under
# /root could not be), and its socket path must stay short. The folder is
# named after the build's, so two builds never share a server. It is left
# in place when the servers stop: the fixtures of one run start and stop
# side by side, and one must not take away the folder another is using.
string(MD5 build_key "${SERVERS}")
string(SUBSTRING "${build_key}" 0 12 build_key)
set(dir /tmp/kzodb-srv-${build_key}/${NAME})
set(envfile ${SERVERS}/${NAME}.env)

# stop_server: stops a server an earlier setup left in DIR, removes DIR.
function(stop_server)
  if(EXISTS ${dir})
    execute_process(COMMAND ${SCRIPT} stop ${dir} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NAME}: `${SCRIPT} stop ${dir}` failed (${rc})")
    endif()
    file(REMOVE_RECURSE ${dir})
  endif()
endfunction()

if(ACTION STREQUAL "stop")
  file(REMOVE ${envfile})
  stop_server()
  return()
elseif(NOT ACTION STREQUAL "start")
  message(FATAL_ERROR "KzodbServerFixture.cmake: ACTION is start or stop, not ${ACTION}")
endif()

file(REMOVE ${envfile})
stop_server()
if(NOT "$ENV{${PREFIX}_HOST}" STREQUAL "")
  message(STATUS "${NAME}: the environment names a server (${PREFIX}_HOST=$ENV{${PREFIX}_HOST}); none started")
  return()
endif()

file(MAKE_DIRECTORY ${SERVERS})
get_filename_component(parent ${dir} DIRECTORY)
file(MAKE_DIRECTORY ${parent})
# Open to the server's user whatever the umask.
file(CHMOD ${parent} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND ${SCRIPT} start ${dir} RESULT_VARIABLE rc)
if(rc EQUAL 0)
  execute_process(COMMAND ${SCRIPT} env ${dir} OUTPUT_FILE ${envfile}.new RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  file(REMOVE ${envfile}.new)
  if("$ENV{${REQUIRE}}" STREQUAL "1")
    message(FATAL_ERROR "${NAME}: the server did not start (${rc}), and ${REQUIRE}=1 requires it")
  endif()
  message(STATUS "${NAME}: the server did not start (${rc}); its tests skip what needs it")
  return()
endif()
# The file holds the test user's password: for this user alone, and whole
# or not at all.
file(CHMOD ${envfile}.new PERMISSIONS OWNER_READ OWNER_WRITE)
file(RENAME ${envfile}.new ${envfile})
message(STATUS "${NAME}: server started in ${dir}, its settings in ${envfile}")
