/*
** platform_nodm_test.cpp: the platform layer on a machine without a
** Driver Manager, as the tests stand for one: KZODB_DRIVER_MANAGER names
** a file that exists nowhere (src/platform/tests.cmake), that name alone
** is tried, and loading it fails.
*/
#include <errno.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(LoadingWithoutDriverManager, OnlyTheChosenNameIsTried)
{
    EXPECT_STREQ("libkzodb-no-such-dm.so.2", Plat_DriverManagerName(0));
    EXPECT_EQ(nullptr, Plat_DriverManagerName(1));
    EXPECT_EQ(nullptr, Plat_DriverManagerName(-1));
}

TEST(LoadingWithoutDriverManager, LoadingTheNameFails)
{
    int32_t lError = 0;
    EXPECT_EQ(nullptr, Plat_LoadLibrary(Plat_DriverManagerName(0), &lError));
    EXPECT_EQ(ENOENT, lError);
}

} // namespace
