// Test entry point shared by every area's test binary.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Death tests re-execute the binary; "threadsafe" keeps them correct when
  // the test process already runs threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
