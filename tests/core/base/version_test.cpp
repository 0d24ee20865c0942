/*
 * Checks that version_line writes the program name, then its version, then a newline.
 */
#include "core/base/version.hpp"

#include <gtest/gtest.h>

TEST(Version, LineNamesProgramAndVersion) {
    EXPECT_EQ(karvo::core::version_line(), "karvo 0.1.0.000065\n");
}
