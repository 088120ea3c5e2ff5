/*
 * Records how a page call is answered. resolve and reject each write an entry to the shared app
 * log, then queue an answer and wake any waiter. make_call gives the Invoke a second shared
 * pointer onto the same recorder, whose deleter only calls released(), so dropping every copy held
 * outside the test marks the release while the test keeps the recorder. Call::finished drops the
 * invoke's own copy first, so only copies kept elsewhere can delay that release.
 */
#include "testkit/page_call.h"

namespace testkit {

void RecordingResolver::resolve(std::string json_text) {
  const std::string entry = "resolve " + json_text;
  record({true, std::move(json_text), nullptr}, entry);
}

void RecordingResolver::reject(nlohmann::json value) {
  const std::string entry = "reject " + value.dump();
  record({false, {}, std::move(value)}, entry);
}

std::optional<Answer> RecordingResolver::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Waits until at least one answer is queued, and gives nothing on timeout.
  if (!changed_.wait_for(lock, timeout, [&] { return !answers_.empty(); })) return std::nullopt;
  // The front answer is copied, not popped, so later waits give the same first answer, and count()
  // exposes any extra answers.
  return answers_.front();
}

std::size_t RecordingResolver::count() {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

void RecordingResolver::released() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool RecordingResolver::wait_released(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return released_; });
}

void RecordingResolver::record(Answer answer, const std::string& entry) {
  // The app log entry is written before the answer is queued, so a waiter woken by the answer
  // already finds the entry in the app's log.
  app_->answered(entry);
  {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  changed_.notify_all();
}

bool Call::finished(std::chrono::milliseconds timeout) {
  invoke.resolver.reset();
  return resolver->wait_released(timeout);
}

Call make_call(std::string command, webview::InvokeBody body, std::shared_ptr<RecordingApp> app) {
  auto recorder = std::make_shared<RecordingResolver>(app);
  // The call hands out a pointer of its own to the recorder, whose last copy going marks the
  // release; the recorder itself stays with the test.
  std::shared_ptr<webview::InvokeResolver> handed(
      recorder.get(), [keep = recorder](webview::InvokeResolver*) { keep->released(); });
  return {webview::Invoke{std::move(command), std::move(body), std::move(app), std::move(handed)},
          std::move(recorder)};
}

}  // namespace testkit
