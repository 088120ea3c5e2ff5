#include "os/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "testkit/files.h"
#include "testkit/temp_dir.h"

namespace {

using namespace std::chrono_literals;

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

os::UniqueFd open_null() {
  return os::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

TEST(UniqueFd, ClosesOnceWhicheverOwnerGoesLast) {
  int fd = -1;
  {
    os::UniqueFd first = open_null();
    fd = first.get();
    ASSERT_TRUE(first.valid());
    os::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    os::UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));

  os::UniqueFd held = open_null();
  const int other = held.get();
  held = open_null();  // the old descriptor goes at once
  EXPECT_EQ(held.close(), 0);
  EXPECT_FALSE(held.valid());
  EXPECT_FALSE(is_open(other));
  EXPECT_EQ(held.close(), 0);
}

TEST(UniqueFd, ReadsAFileToItsEnd) {
  const testkit::TempDir dir;
  const auto file = dir.path() / "three-blocks";
  std::string content(3 * 8192 + 5, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  testkit::write_file(file, content);
  const os::UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.valid());
  EXPECT_EQ(os::read_to_end(in.get()), content);
  EXPECT_EQ(os::read_to_end(-1).error().kind(), os::IoErrorKind::Uncategorized);
}

// A pipe, and a thread whose blocking read or write is interrupted by signals without
// SA_RESTART, so each one ends the call with EINTR unless the helper starts it again.
class Interrupted : public testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    read_end_ = os::UniqueFd(ends[0]);
    write_end_ = os::UniqueFd(ends[1]);
    struct sigaction action {};
    action.sa_handler = [](int) { ++signals_taken; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old_action_), 0);
  }
  void TearDown() override { ::sigaction(SIGUSR1, &old_action_, nullptr); }

  // Signals `thread` until it has taken a few, most of them while blocked in the call under
  // test. Bounded: a thread that ended at the first one takes no more.
  static void interrupt(std::thread& thread) {
    const int before = signals_taken;
    for (int sent = 0; sent < 200 && signals_taken < before + 5; ++sent) {
      std::this_thread::sleep_for(5ms);
      pthread_kill(thread.native_handle(), SIGUSR1);
    }
  }

  static inline std::atomic<int> signals_taken = 0;
  os::UniqueFd read_end_;
  os::UniqueFd write_end_;
  struct sigaction old_action_ {};
};

TEST_F(Interrupted, ReadGoesOnAfterASignal) {
  std::expected<std::size_t, os::IoError> got = 0;
  std::byte buffer[16];
  std::thread reader([&] { got = os::read_some(read_end_.get(), buffer); });
  interrupt(reader);
  ASSERT_EQ(::write(write_end_.get(), "ab", 2), 2);
  reader.join();
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(*got, 2u);
}

TEST_F(Interrupted, WriteAllDeliversEveryByteInOrder) {
  // Several times a pipe's buffer: the writer blocks, is interrupted, and goes on in pieces.
  std::string sent(1 << 20, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 251);
  std::expected<void, os::IoError> put;
  std::thread writer([&] {
    put = os::write_all(write_end_.get(), std::as_bytes(std::span(sent)));
    write_end_.close();
  });
  interrupt(writer);
  const auto received = os::read_to_end(read_end_.get());
  writer.join();
  ASSERT_TRUE(put) << put.error().debug();
  ASSERT_TRUE(received) << received.error().debug();
  EXPECT_TRUE(*received == sent) << received->size() << " bytes of " << sent.size();
}

}  // namespace
