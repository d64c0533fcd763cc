/*
 * Passes as soon as driver/myservs.hpp compiles and the test binary links.
 */
#include <gtest/gtest.h>

#include "driver/myservs.hpp"

TEST(Placeholder, Builds) { SUCCEED(); }
