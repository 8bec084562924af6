# iodbc_tests.cmake: included once every suite is registered (the
# top-level CMakeLists.txt), since it runs them again.
#
# The same suites with iODBC as the Driver Manager: iodbc_run.sh (beside
# this file) hides unixODBC's libodbc.so.2 from the test program alone, so
# the driver falls back to libiodbc.so.2. SQLite and PostgreSQL's ANSI driver only:
# the MariaDB driver and PostgreSQL's Unicode driver are built for
# unixODBC's two-byte SQLWCHAR, which iODBC does not share (the Unicode
# driver does not even connect).
if(NOT WIN32)
  set(_iodbc_run ${CMAKE_CURRENT_LIST_DIR}/iodbc_run.sh)
  set(_iodbc_suites
    realstack_dm_choice_test realstack_fixture_test connection_real_test
    statement_real_test statement_longdata_real_test catalog_real_test)
  foreach(suite ${_iodbc_suites})
    set(_filter "")
    if(suite STREQUAL statement_real_test)
      set(_filter "--gtest_filter=-*/MariaDB")
    elseif(suite STREQUAL statement_longdata_real_test)
      set(_filter "--gtest_filter=-*/MariaDB:*/PostgreSQLUnicode")
    endif()
    add_test(NAME iodbc_${suite} COMMAND ${_iodbc_run} $<TARGET_FILE:${suite}> ${_filter})
    # Memcheck would check the wrapper's shell, not the suite.
    set_tests_properties(iodbc_${suite} PROPERTIES LABELS "realstack;iodbc;nomemcheck"
                         FIXTURES_REQUIRED "${KZODB_REALSTACK_FIXTURES}")
    kzodb_sanitizer_env(iodbc_${suite})
    # Both runs of a suite make the same tables on the one server. (The
    # fixture's own tests take their lock in tests/realstack, where they
    # are registered.)
    set_property(TEST iodbc_${suite} APPEND PROPERTY RESOURCE_LOCK realstack_${suite})
    if(NOT suite MATCHES "^realstack_")
      set_property(TEST ${suite} APPEND PROPERTY RESOURCE_LOCK realstack_${suite})
    endif()
  endforeach()
endif()
