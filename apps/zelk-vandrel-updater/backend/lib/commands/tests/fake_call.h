/*
 * Lets command tests build a page call and read back what the command answered. make_call packs a
 * command name, a JSON body and an app handle into an Invoke whose resolver is a RecordingResolver
 * the test also holds. The command answers through that resolver from any thread, and the test
 * blocks in wait() until an answer arrives. NullApp keeps emitted events for later reading and
 * offers no local data folder.
 */
#pragma once

// A page call for tests: an answer channel that records its answers and can be waited on.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "webview/ipc.h"

namespace updater::testing {

struct Answer {
  bool resolved;         // resolve(text) when true, reject(value) when false
  std::string text;      // the resolved JSON text
  nlohmann::json value;  // the rejected value
};

class RecordingResolver final : public webview::InvokeResolver {
 public:
  void resolve(std::string json_text) override { record({true, std::move(json_text), nullptr}); }
  void reject(nlohmann::json value) override { record({false, {}, std::move(value)}); }

  // The first answer, waiting up to `timeout` for it.
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    // The predicate form returns at once when an answer was recorded before the call, and it
    // ignores spurious wakeups. Only the first answer is returned, so a second answer shows up
    // only in count().
    if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  void record(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answer> answers_;
};

class NullApp final : public webview::AppHandle {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // This always fails, so a command that needs the local data folder takes its error path.
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return std::unexpected("unknown path");
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

struct Call {
  webview::Invoke invoke;
  std::shared_ptr<RecordingResolver> resolver;
};

inline Call make_call(std::string command, webview::InvokeBody body = nlohmann::json::object(),
                      std::shared_ptr<webview::AppHandle> app = std::make_shared<NullApp>()) {
  auto resolver = std::make_shared<RecordingResolver>();
  return {webview::Invoke{std::move(command), std::move(body), std::move(app), resolver}, resolver};
}

}  // namespace updater::testing
