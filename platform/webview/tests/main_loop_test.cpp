// Work posted to the main loop from other threads runs on the main thread, in the order each
// thread posted it: answers and events of one command reach the page in their order.

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <vector>

#include "host.h"

namespace {

TEST(MainLoop, KeepsEachThreadsOrder) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::pair<int, int>> seen;
  const std::thread::id main_thread = std::this_thread::get_id();
  bool all_on_main = true;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        webview::detail::post_to_main_loop([&, t, i] {
          all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
          seen.emplace_back(t, i);
        });
      }
    });
  }
  for (auto& w : workers) w.join();
  while (seen.size() < kThreads * kPerThread) g_main_context_iteration(context, TRUE);
  g_main_context_release(context);

  EXPECT_TRUE(all_on_main);
  std::map<int, int> next;
  for (auto [t, i] : seen) {
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
  }
}

TEST(MainLoop, RunsAtOnceOnTheMainThread) {
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  bool ran = false;
  webview::detail::post_to_main_loop([&] { ran = true; });
  EXPECT_TRUE(ran);
  g_main_context_release(context);
}

}  // namespace
