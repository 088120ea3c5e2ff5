#pragma once

// The multi-threaded async runtime: one process-wide Asio thread pool running C++20 coroutines.
// Command tasks run on it; their waits are timer sleeps that free the worker thread, while the
// blocking device and file calls hold it.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <utility>

namespace runtime {

// The shared pool, created on first use with one worker thread per core.
[[nodiscard]] asio::thread_pool& pool();

// Suspends the calling coroutine for `duration` without holding its worker thread.
[[nodiscard]] asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

// Starts `task` on the pool and returns at once. An exception escaping a task is a bug: it ends
// the process rather than being swallowed.
template <class T>
void spawn(asio::awaitable<T> task) {
  asio::co_spawn(pool(), std::move(task), [](std::exception_ptr error, auto&&...) {
    if (error) std::rethrow_exception(error);
  });
}

// Runs `task` on the pool and waits for its result on the calling thread (which must not be a
// pool thread). For synchronous callers and tests.
template <class T>
T block_on(asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(pool(), std::move(task), [&promise](std::exception_ptr error, auto&&... value) {
    if (error) {
      promise.set_exception(error);
    } else if constexpr (sizeof...(value) == 0) {
      promise.set_value();
    } else {
      promise.set_value(std::forward<decltype(value)>(value)...);
    }
  });
  return future.get();
}

}  // namespace runtime
