// Entry point of device tests: the binary re-runs itself under umockdev-wrapper when needed, so
// it works from CTest, a debugger or a shell alike.

#include <gtest/gtest.h>

#include "devsim/umockdev_preload.h"

int main(int argc, char** argv) {
  if (!devsim::ensure_umockdev_preload(argc, argv)) return 127;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
