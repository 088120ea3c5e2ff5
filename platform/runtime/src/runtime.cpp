/*
 * Provides the process-wide pool and the timer sleep declared in the header.
 */
#include "runtime/runtime.h"

#include <thread>

namespace runtime {

asio::thread_pool& pool() {
  // At least two workers, even when the core count reads as zero or one.
  static asio::thread_pool instance(std::max(2u, std::thread::hardware_concurrency()));
  return instance;
}

asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace runtime
