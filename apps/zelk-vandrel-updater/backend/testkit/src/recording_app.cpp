/*
 * Collects event emissions and call answers into one ordered log, and stamps each entry with a
 * steady-clock time in a parallel vector so tests can measure gaps between entries. One mutex
 * guards both vectors, and a condition variable wakes wait_for_log after every added entry.
 */
#include "testkit/recording_app.h"

namespace testkit {

void RecordingApp::emit(std::string_view event, const nlohmann::json& payload) {
  add(std::string(event) + " " + payload.dump());
}

std::expected<std::filesystem::path, std::string> RecordingApp::app_local_data_dir() const {
  if (!data_dir_) return std::unexpected(std::string("unknown path"));
  return *data_dir_;
}

void RecordingApp::answered(const std::string& answer) {
  add("answer " + answer);
}

std::vector<std::string> RecordingApp::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

bool RecordingApp::wait_for_log(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

std::chrono::steady_clock::duration RecordingApp::between(std::size_t from, std::size_t to) const {
  std::lock_guard lock(mutex_);
  // Both arguments are log indices; at() throws std::out_of_range when either is past the end.
  return times_.at(to) - times_.at(from);
}

void RecordingApp::add(std::string entry) {
  {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
    times_.push_back(std::chrono::steady_clock::now());
  }
  grown_.notify_all();
}

}  // namespace testkit
