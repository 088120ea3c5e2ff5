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
    // The display number, one line, once the server is ready.
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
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

// 0 when run() answers the setup step's failure as a Setup error.
int run_failing_setup() {
  webview::Context context{{}, webview::AssetSet({}, ""), {}};
  context.config.identity.package_name = "setup-failure-test";
  bool ran = false;
  webview::Builder builder = webview::Builder::default_settings();
  builder.setup([&](webview::App&) -> std::expected<void, webview::Error> {
    ran = true;
    return std::unexpected(webview::Error{webview::ErrorKind::Runtime, "no"});
  });
  auto result = std::move(builder).run(std::move(context));
  const bool reported = ran && !result && result.error().kind == webview::ErrorKind::Setup &&
                        result.error().message == "Runtime(\"no\")";
  return reported ? 0 : 1;
}

TEST(SetupStep, AFailureIsAnsweredFromRun) {
  Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  // In a child of its own, which ends with _Exit: GTK's start-up allocations are never freed.
  EXPECT_EXIT(std::_Exit(run_failing_setup()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
