#pragma once

// An application handle that keeps what the code under test sends, in order and with its time,
// and the page's answers in the same log, so a test can see that every event came before the
// answer. The log can be waited on.

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview/ipc.h"

namespace testkit {

class RecordingApp final : public webview::AppHandle {
 public:
  // Without a folder the data-folder lookup fails as the framework's does: "unknown path".
  explicit RecordingApp(std::optional<std::filesystem::path> data_dir = std::nullopt)
      : data_dir_(std::move(data_dir)) {}

  // Logged as "<event> <payload as compact JSON>".
  void emit(std::string_view event, const nlohmann::json& payload) override;
  [[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir()
      const override;

  // Logged as "answer <answer>": where the command answered.
  void answered(const std::string& answer);

  [[nodiscard]] std::vector<std::string> log() const;
  // Waits up to `timeout` until the log holds at least `count` entries.
  [[nodiscard]] bool wait_for_log(std::size_t count, std::chrono::milliseconds timeout) const;
  // Time between log entries `from` and `to`.
  [[nodiscard]] std::chrono::steady_clock::duration between(std::size_t from, std::size_t to) const;

 private:
  void add(std::string entry);

  std::optional<std::filesystem::path> data_dir_;
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::vector<std::string> log_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace testkit
