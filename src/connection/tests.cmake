# Tests of the connection subsystem, one program per source file, against
# the scripted Driver Manager (exact call sequences, injected failures) on
# every platform. The real-server suites are in tests/realstack/connection.
foreach(part codepage connect connsettings deadnet session workarounds)
  kzodb_add_test(NAME connection_${part}_test
                 SOURCES ${KZODB_SRC}/connection/${part}_test.cpp
                 LIBS GTest::gmock kz553odb_test_support FAKEDM full)
endforeach()
