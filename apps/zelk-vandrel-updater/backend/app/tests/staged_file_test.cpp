#include "staged_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "testkit/temp_dir.h"

namespace {

// A sweep running all the while temporary files are made (another window's, on the same folder):
// every one is there, and stays, until its StagedFile lets it go.
TEST(StagedFile, ASweepNeverTakesOneBeingMade) {
  const testkit::TempDir dir;
  std::atomic<bool> sweeping{true};
  std::thread sweeper([&] {
    while (sweeping) updater::remove_stale_staged_files(dir.path());
  });
  int lost = 0;
  for (int i = 0; i < 3000; ++i) {
    auto staged = updater::StagedFile::create(dir.path() / "fw.bin");
    ASSERT_TRUE(staged) << staged.error().text();
    if (!std::filesystem::exists(staged->path())) ++lost;
  }
  sweeping = false;
  sweeper.join();
  EXPECT_EQ(lost, 0);
}

}  // namespace
