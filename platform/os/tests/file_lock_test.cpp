#include "os/file_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "testkit/files.h"
#include "testkit/full_disk.h"
#include "testkit/immutable_file.h"
#include "testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::expected<os::FileLock, os::IoError> lock_within(const std::filesystem::path& path,
                                                     Clock::duration wait) {
  return os::FileLock::acquire(path, Clock::now() + wait);
}

TEST(FileLock, IsHeldUntilItGoesAndWaitedForUpToTheDeadline) {
  const testkit::TempDir dir;
  const auto path = dir.path() / "lock";
  std::optional<os::FileLock> first(*lock_within(path, 1s));
  EXPECT_EQ(testkit::read_file(path), "");

  // Every open of the file is a holder of its own, as another process's is.
  const auto start = Clock::now();
  const auto refused = lock_within(path, 300ms);
  ASSERT_FALSE(refused);
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(refused.error().kind(), os::IoErrorKind::TimedOut);
  EXPECT_NE(refused.error().text().find(path.string()), std::string::npos)
      << refused.error().text();

  std::thread release([&] {
    std::this_thread::sleep_for(300ms);
    first.reset();
  });
  const auto waited = lock_within(path, 20s);
  release.join();
  EXPECT_TRUE(waited) << waited.error().text();
}

TEST(FileLock, AKilledHolderLeavesItFree) {
  const testkit::TempDir dir;
  const auto path = dir.path() / "lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls in the child of a threaded process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  ::close(ready[0]);
  EXPECT_FALSE(lock_within(path, 100ms));

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(lock_within(path, 5s));
}

TEST(FileLock, OnlyAPlainFileIsLocked) {
  const testkit::TempDir dir;
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "link";
  testkit::write_file(dir.path() / "target", "kept");
  std::filesystem::create_symlink(dir.path() / "target", link);
  std::filesystem::create_directory(dir.path() / "folder");

  const auto start = Clock::now();
  EXPECT_EQ(lock_within(fifo, 5s).error().kind(), os::IoErrorKind::InvalidInput);
  EXPECT_FALSE(lock_within(link, 5s));
  EXPECT_FALSE(lock_within(dir.path() / "folder", 5s));
  EXPECT_FALSE(lock_within(dir.path() / "gone" / "lock", 5s));
  EXPECT_LT(Clock::now() - start, 2s);  // none of them waits
  EXPECT_EQ(testkit::read_file(dir.path() / "target"), "kept");
}

// Left by a run as another user (mode 0444), or made immutable: a read-only open locks the same,
// and still keeps every other holder out.
TEST(FileLock, AFileThatCannotBeWrittenIsLockedThroughAReadOnlyOpen) {
  const testkit::TempDir dir;
  const auto path = dir.path() / "lock";
  testkit::write_file(path, "");
  const testkit::ImmutableFile frozen(path);
  if (!frozen.made()) GTEST_SKIP() << "cannot make a file immutable here";
  ASSERT_LT(::open(path.c_str(), O_RDWR | O_CLOEXEC), 0);

  const auto first = lock_within(path, 1s);
  ASSERT_TRUE(first) << first.error().text();
  const auto second = lock_within(path, 100ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind(), os::IoErrorKind::TimedOut);
}

// No lock file yet and no room to make one: no lock can be had there, as where locks are refused.
// One that is there is still locked on the same full disk.
TEST(FileLock, AFileThatCannotBeMadeForWantOfInodesIsUnsupported) {
  const testkit::TempDir dir;
  const testkit::FullDisk disk(dir.path(), 1024 * 1024, 64);
  if (!disk.refusal().empty()) GTEST_SKIP() << "a tmpfs could not be mounted: " << disk.refusal();
  const auto there = dir.path() / "there";
  testkit::write_file(there, "");
  ASSERT_EQ(disk.fill_inodes(), ENOSPC);

  const auto path = dir.path() / "lock";
  const auto refused = lock_within(path, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), os::IoErrorKind::Unsupported);
  EXPECT_EQ(refused.error().text(),
            "cannot create \"" + path.string() + "\": No space left on device (os error 28)");
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto held = lock_within(there, 1s);
  EXPECT_TRUE(held) << held.error().text();
}

// The same file left by root with mode 0444, met by a process of another user (nobody).
TEST(FileLock, AnotherUsersReadOnlyFileIsLockedThroughAReadOnlyOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const testkit::TempDir dir;
  const auto path = dir.path() / "lock";
  testkit::write_file(path, "");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No other thread runs at this point of the test program, so the child may allocate.
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(1);
    }
    if (::open(path.c_str(), O_RDWR | O_CLOEXEC) >= 0 || errno != EACCES) ::_exit(2);
    const auto held = lock_within(path, 1s);
    if (!held) ::_exit(3);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char got = 0;
  const bool locked = ::read(ready[0], &got, 1) == 1;
  ::close(ready[0]);
  EXPECT_TRUE(locked) << "the other user's process did not get the lock";
  if (locked) {
    const auto refused = lock_within(path, 100ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), os::IoErrorKind::TimedOut);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(lock_within(path, 5s));
}

}  // namespace
