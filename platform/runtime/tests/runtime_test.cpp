#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>

namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockOnReturnsTheTaskResult) {
  auto task = []() -> asio::awaitable<int> {
    co_await runtime::sleep(10ms);
    co_return 42;
  };
  EXPECT_EQ(runtime::block_on(task()), 42);
}

TEST(Runtime, SleepingTasksDoNotHoldWorkerThreads) {
  // Far more sleepers than workers: they can only all finish together if sleeping frees a thread.
  constexpr int kTasks = 64;
  std::latch done(kTasks);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTasks; ++i) {
    runtime::spawn([](std::latch& l) -> asio::awaitable<void> {
      co_await runtime::sleep(200ms);
      l.count_down();
    }(done));
  }
  done.wait();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
