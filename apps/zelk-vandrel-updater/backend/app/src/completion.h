#pragma once

// Hands a result computed on a thread of our own back to the coroutine that waits for it, on that
// coroutine's executor. The work guard keeps the runtime alive until the result is handed back.

#include <asio/associated_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <memory>
#include <utility>

namespace updater::detail {

template <class Handler>
class Completion {
 public:
  explicit Completion(Handler handler)
      : handler_(std::move(handler)),
        work_(asio::make_work_guard(asio::get_associated_executor(handler_))) {}

  // Called once.
  template <class Result>
  void finish(Result result) {
    auto executor = work_.get_executor();
    asio::post(executor, [handler = std::move(handler_), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
    work_.reset();
  }

 private:
  Handler handler_;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
};

template <class Handler>
std::shared_ptr<Completion<Handler>> make_completion(Handler handler) {
  return std::make_shared<Completion<Handler>>(std::move(handler));
}

}  // namespace updater::detail
