# Tests of the connection subsystem, one program per source file, against
# the scripted Driver Manager (exact call sequences, injected failures) on
# every platform. The real-server suites are in tests/realstack/connection.
foreach(part codepage connect connsettings deadnet session workarounds)
  kzodb_add_test(NAME connection_${part}_test
                 SOURCES ${KZODB_SRC}/connection/${part}_test.cpp
                 LIBS GTest::gmock kz553odb_test_support FAKEDM full)
endforeach()
# A converter never closed loses some 64 KiB per connection, which only a
# leak checker sees: the code-page suite is in the short memcheck run.
set_property(TEST connection_codepage_test APPEND PROPERTY LABELS memcheck_short)
