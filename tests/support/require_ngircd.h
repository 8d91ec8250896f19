// For a fixture's SetUp: the test skips where ngircd is missing, and fails
// on CI, where scripts/setup has installed it.
#pragma once

#include "tests/support/ngircd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#define ZUL_REQUIRE_NGIRCD()                                                                       \
    do {                                                                                           \
        if (!::zul::test::TNgircd::Available()) {                                                  \
            if (const char *ci_ = std::getenv("CI"); ci_ && std::string(ci_) == "true")            \
                FAIL() << "ngircd is not installed (scripts/setup installs it)";                   \
            GTEST_SKIP() << "ngircd is not installed: scripts/setup installs it";                  \
        }                                                                                          \
    } while (0)
