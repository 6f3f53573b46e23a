// Suites that need a tool from outside (tmux, ippeveprinter) skip where it is missing, saying
// so. The test command installs both and sets VN_TEST_REQUIRE_ALL: there a suite that cannot run
// fails, since a skipped suite would otherwise read as a passed one.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#define VN_SKIP_WITHOUT(why)                                              \
  do {                                                                    \
    if (std::getenv("VN_TEST_REQUIRE_ALL") != nullptr) GTEST_FAIL() << (why); \
    GTEST_SKIP() << (why);                                                \
  } while (0)
