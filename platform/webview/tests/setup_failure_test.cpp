// A failed setup step is the application's to judge: the framework stops its loop and answers
// the failure from run() instead of ending the process itself.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "webview/builder.h"

namespace {

// An X server of the test's own, so the test needs no display from its caller.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buffer[16] = {};
    ssize_t n = pid_ > 0 ? read(fds[0], buffer, sizeof buffer - 1) : 0;
    close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buffer, static_cast<std::size_t>(n - 1));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(SetupStep, AFailureIsAnsweredFromRun) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  webview::Context context{{}, webview::AssetSet({}, ""), {}};
  context.config.identity.package_name = "setup-failure-test";
  bool ran = false;
  webview::Builder builder = webview::Builder::default_settings();
  builder.setup([&](webview::App&) -> std::expected<void, webview::Error> {
    ran = true;
    return std::unexpected(webview::Error{webview::ErrorKind::Runtime, "no"});
  });
  auto result = std::move(builder).run(std::move(context));
  EXPECT_TRUE(ran);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, webview::ErrorKind::Setup);
  EXPECT_EQ(result.error().message, "Runtime(\"no\")");
}

}  // namespace
