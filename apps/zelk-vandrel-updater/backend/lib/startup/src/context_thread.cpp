/*
 * Builds the application context on a thread of its own with a chosen stack size, then joins that
 * thread and hands the result back. Failing to create the thread becomes a ThreadSpawn failure
 * carrying the system error. A returned error or an exception from `make` becomes one fixed
 * ContextBuild line. exit_on_start_failure writes that line and ends the process.
 */
#include <os/io_error.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "updater/startup.h"

namespace updater {
namespace {

// The line replaces whatever text `make` gave, so standard error never carries that text.
constexpr const char* kContextFailure =
    "the generated application context failed during its creation";

// The job lives on the caller's stack; the caller reads `result` only after pthread_join, when the
// thread's write is done.
struct ContextJob {
  std::function<std::expected<webview::Context, std::string>()> make;
  std::optional<std::expected<webview::Context, std::string>> result;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  pthread_setname_np(pthread_self(), "create-context");
  // Nothing may escape the thread's entry function: an exception leaving it would end the process
  // through std::terminate.
  try {
    job->result = job->make();
  } catch (const std::exception& error) {
    job->result = std::unexpected(std::string(error.what()));
  } catch (...) {
    job->result = std::unexpected(std::string("unknown failure"));
  }
  return nullptr;
}

// `code` is the value returned by the pthread call, an errno number, not errno itself.
StartFailure spawn_failure(int code) {
  return {StartFailure::Kind::ThreadSpawn,
          "unable to create thread with 8MiB stack: " + os::IoError::from_os(code).debug()};
}

}  // namespace

std::expected<webview::Context, StartFailure> build_context_on_thread(
    std::size_t stack_size, std::function<std::expected<webview::Context, std::string>()> make) {
  ContextJob job{std::move(make), std::nullopt};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(spawn_failure(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &job);
  // The attributes are released whether or not the thread started, before the result is checked.
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(spawn_failure(rc));
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->has_value()) {
    return std::unexpected(StartFailure{StartFailure::Kind::ContextBuild, kContextFailure});
  }
  return std::move(**job.result);
}

void exit_on_start_failure(const StartFailure& failure) {
  // std::_Exit runs no atexit handlers and flushes no streams, so both streams are flushed here
  // first.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", failure.message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace updater
