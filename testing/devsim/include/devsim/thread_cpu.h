#pragma once

// The CPU time of threads, for tests that bound what a waiting reader burns: the calling thread's,
// and that of a coroutine run to its end on a thread of its own, read while it runs and after it
// ended. Every resumption of such a task, its sleeps included, happens on that one thread.

#include <pthread.h>
#include <time.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace devsim {

// CPU time the calling thread has used so far.
[[nodiscard]] inline std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

template <class T>
class TaskThread {
 public:
  explicit TaskThread(asio::awaitable<T> task) : result_(promise_.get_future()) {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, task = std::move(task), &started]() mutable {
      asio::io_context context;
      asio::co_spawn(context, std::move(task), [this](std::exception_ptr error, auto&&... value) {
        end_cpu_ = thread_cpu_time();
        ended_ = true;
        if (error) {
          promise_.set_exception(error);
        } else {
          promise_.set_value(std::forward<decltype(value)>(value)...);
        }
      });
      if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) {
        throw std::runtime_error("devsim: no CPU clock for the task's thread");
      }
      started.set_value();
      context.run();
    });
    ready.wait();
  }
  ~TaskThread() {
    if (thread_.joinable()) thread_.join();
  }
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // CPU time the thread has used so far; once the task ended, what it had used by then.
  [[nodiscard]] std::chrono::nanoseconds cpu_time() {
    if (!ended_) {
      timespec now{};
      // Fails only once the thread is gone, and then the task has ended.
      if (clock_gettime(clock_, &now) == 0) return to_duration(now);
    }
    if (thread_.joinable()) thread_.join();
    return end_cpu_;
  }

  // Waits for the task's result; when it does not come within `timeout`, nothing.
  [[nodiscard]] std::optional<T> wait_for(std::chrono::steady_clock::duration timeout) {
    if (result_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    if (thread_.joinable()) thread_.join();
    return result_.get();
  }

 private:
  static std::chrono::nanoseconds to_duration(const timespec& time) {
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
  }

  std::promise<T> promise_;
  std::future<T> result_;
  clockid_t clock_{};
  std::chrono::nanoseconds end_cpu_{};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace devsim
