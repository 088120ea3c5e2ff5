/*
 * Checks build_context_on_thread and exit_on_start_failure. It covers the thread's name, stack and
 * identity, both kinds of failed build, a thread that cannot start, and the exit code and output.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstring>
#include <limits>
#include <stdexcept>

#include "updater/app_context.h"
#include "updater/startup.h"

namespace {

TEST(ContextThread, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  // Linux thread names hold at most 16 bytes with the terminator; "create-context" takes 15.
  char name[16] = {};
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  auto context = updater::build_context_on_thread(updater::kContextThreadStack, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    pthread_getname_np(pthread_self(), name, sizeof name);
    // The lambda runs on the new thread, so comparing with the caller's id shows the work really
    // left the calling thread.
    other_thread = !pthread_equal(caller, pthread_self());
    return updater::make_app_context();
  });
  ASSERT_TRUE(context.has_value()) << context.error().message;
  EXPECT_EQ(updater::kContextThreadStack, 8u * 1024 * 1024);
  // This is at least, not equal, because the size reported for the running thread may exceed the
  // size asked for.
  EXPECT_GE(stack, updater::kContextThreadStack);
  EXPECT_STREQ(name, "create-context");
  EXPECT_TRUE(other_thread);
  // The context built on the other thread comes back intact through the join.
  EXPECT_EQ(context->config.identity.version.text(), "1.0.0");
}

// A returned error and a thrown exception both give the same fixed line; "invalid application
// version" and "boom" never reach the message.
TEST(ContextThread, AFailedBuildIsTheFixedLine) {
  for (auto make : std::vector<std::function<std::expected<webview::Context, std::string>()>>{
           [] { return std::unexpected(std::string("invalid application version")); },
           []() -> std::expected<webview::Context, std::string> {
             throw std::runtime_error("boom");
           }}) {
    auto context = updater::build_context_on_thread(updater::kContextThreadStack, make);
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().kind, updater::StartFailure::Kind::ContextBuild);
    EXPECT_EQ(context.error().message,
              "the generated application context failed during its creation");
  }
}

// Such a stack makes setting the stack size or creating the thread fail, so `make` never runs; the
// message ends in the system error's debug text.
TEST(ContextThread, AThreadThatCannotStartNamesTheSystemError) {
  // No system can give a thread a stack of half the address space.
  auto context = updater::build_context_on_thread(std::numeric_limits<std::size_t>::max() / 2,
                                                  [] { return updater::make_app_context(); });
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error().kind, updater::StartFailure::Kind::ThreadSpawn);
  EXPECT_TRUE(
      context.error().message.starts_with("unable to create thread with 8MiB stack: Os { code: "))
      << context.error().message;
}

using StartFailureDeathTest = ::testing::Test;

// EXPECT_EXIT runs the call in a child process; the pattern matches the child's whole standard
// error, so exactly one line must be written.
TEST_F(StartFailureDeathTest, WritesTheLineAndExitsWith101) {
  EXPECT_EXIT(updater::exit_on_start_failure(
                  {updater::StartFailure::Kind::ContextBuild,
                   "the generated application context failed during its creation"}),
              ::testing::ExitedWithCode(101),
              "^the generated application context failed during its creation\n$");
}

}  // namespace
