#pragma once
// What the tests of the real door share beside its host (door_host.hpp).

#include <gtest/gtest.h>

#include "tests/door_host.hpp"

// Skips a test of the real door where the build has no door mode.
#define SKIP_WITHOUT_THE_DOOR()                                                                   \
  do {                                                                                            \
    if (auto reason = ::crform::testing::doorModeMissing(CRFORM_BINARY)) GTEST_SKIP() << *reason; \
  } while (0)
