#pragma once

// A page call for tests: the call as the framework hands it to the command surface, with an
// answer channel that records every answer, marks it in the application's log and can be waited
// on, and a wait for the moment nothing can answer the call any more.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testkit/recording_app.h"
#include "webview/ipc.h"

namespace testkit {

struct Answer {
  bool resolved;         // resolve(text) when true, reject(value) when false
  std::string text;      // the resolved JSON text
  nlohmann::json value;  // the rejected value
};

class RecordingResolver final : public webview::InvokeResolver {
 public:
  explicit RecordingResolver(std::shared_ptr<RecordingApp> app) : app_(std::move(app)) {}

  // Logged in the application's log as "answer resolve <text>" and "answer reject <value>".
  void resolve(std::string json_text) override;
  void reject(nlohmann::json value) override;

  // The first answer, waiting up to `timeout` for it.
  [[nodiscard]] std::optional<Answer> wait(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] std::size_t count();

  // Marks that every copy of the call's answer channel is gone.
  void released();
  [[nodiscard]] bool wait_released(std::chrono::milliseconds timeout);

 private:
  void record(Answer answer, const std::string& entry);

  std::shared_ptr<RecordingApp> app_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
  bool released_ = false;
};

struct Call {
  webview::Invoke invoke;
  std::shared_ptr<RecordingResolver> resolver;

  // Drops this call's own copy of the answer channel, then waits up to `timeout` until the code
  // under test has dropped every copy it took (a task command's copy goes when its task ends).
  // After that nothing can answer, so `resolver->count()` is final: a late second answer cannot
  // slip past the check the way it could past a sleep.
  [[nodiscard]] bool finished(std::chrono::milliseconds timeout = std::chrono::seconds(20));
};

Call make_call(std::string command, webview::InvokeBody body = nlohmann::json::object(),
               std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>());

}  // namespace testkit
