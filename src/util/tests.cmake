# The string routines: plain functions over buffers, no Driver Manager.
kzodb_add_test(NAME util_strutil_test SOURCES ${KZODB_SRC}/util/strutil_test.cpp)
