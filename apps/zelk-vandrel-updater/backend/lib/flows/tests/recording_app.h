#pragma once

// An application handle that keeps what the flows send, in order, with the command's answer in
// the same log so a test can see that every event came before it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "webview/ipc.h"

namespace flows_test {

class RecordingApp final : public webview::AppHandle {
 public:
  explicit RecordingApp(std::expected<std::filesystem::path, std::string> data_dir)
      : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, const nlohmann::json& payload) override {
    std::lock_guard lock(mutex_);
    log_.push_back(std::string(event) + " " + payload.dump());
    times_.push_back(std::chrono::steady_clock::now());
  }

  [[nodiscard]] std::expected<std::filesystem::path, std::string> app_local_data_dir()
      const override {
    return data_dir_;
  }

  // Marks where the command answered.
  void answered(const std::string& answer) {
    std::lock_guard lock(mutex_);
    log_.push_back("answer " + answer);
    times_.push_back(std::chrono::steady_clock::now());
  }

  [[nodiscard]] std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // Time between log entries `from` and `to`.
  [[nodiscard]] std::chrono::steady_clock::duration between(std::size_t from,
                                                            std::size_t to) const {
    std::lock_guard lock(mutex_);
    return times_.at(to) - times_.at(from);
  }

 private:
  std::expected<std::filesystem::path, std::string> data_dir_;
  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  std::vector<std::chrono::steady_clock::time_point> times_;
};

}  // namespace flows_test
