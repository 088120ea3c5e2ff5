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

// One shape for the files it makes and the names it reads back: a journal's or a sweep's.
TEST(StagedFile, ItsNameShapeGivesTheFileItIsStagedFor) {
  const testkit::TempDir dir;
  for (const char* target : {"fw.bin", ".fetch.lock", "metadata.json", "a.b.c"}) {
    auto staged = updater::StagedFile::create(dir.path() / target);
    ASSERT_TRUE(staged) << staged.error().text();
    EXPECT_EQ(updater::staged_target(staged->path().filename().string()), target);
    EXPECT_EQ(staged->target(), dir.path() / target);
  }
  EXPECT_EQ(updater::staged_target("..placing.Q1w2E3"), ".placing");
  for (const char* other :
       {"fw.bin", "fw.bin.Ab12Cd", "..Ab12Cd", ".fw.bin.Ab12C", ".fw.bin.Ab12Cd7", ".fw.bin-Ab12Cd",
        ".fw.bin.Ab-2Cd", ".fw.bin.XXXXXX."}) {
    EXPECT_FALSE(updater::staged_target(other)) << other;
    EXPECT_FALSE(updater::is_staged_name(other)) << other;
  }
}

}  // namespace
