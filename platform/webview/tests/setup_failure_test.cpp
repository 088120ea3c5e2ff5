// The setup step as the framework runs it. A failed step is the application's to judge: the
// framework stops its loop and answers the failure from run() instead of ending the process
// itself. The step runs before the windows are first shown, so a monitor rule in it cannot go by
// the monitor that shows a window.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "webview/app.h"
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

// 0 when the setup step finds window "main" with the primary monitor and none showing it.
int run_setup_looking_at_monitors() {
  webview::Context context{{}, webview::AssetSet({}, ""), {}};
  context.config.identity.package_name = "setup-monitor-test";
  webview::WindowConfig main;
  main.label = "main";
  main.center = true;
  context.config.windows.push_back(main);
  int outcome = 1;
  webview::Builder builder = webview::Builder::default_settings();
  builder.setup([&](webview::App& app) -> std::expected<void, webview::Error> {
    webview::WebviewWindow* window = app.get_webview_window("main");
    auto monitors = window != nullptr ? window->monitors() : std::unexpected(webview::Error{});
    if (!monitors) {
      outcome = 2;
    } else if (monitors->all.size() != 1 || monitors->primary != 0) {
      outcome = 3;
    } else if (monitors->showing_window.has_value()) {
      outcome = 4;
    } else {
      outcome = 0;
    }
    return std::unexpected(webview::Error{webview::ErrorKind::Runtime, "stop"});
  });
  (void)std::move(builder).run(std::move(context));
  return outcome;
}

class SetupStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(xvfb_.display().empty());
    setenv("DISPLAY", xvfb_.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }

 private:
  Xvfb xvfb_;
};

// Each in a child of its own, which ends with _Exit: GTK's start-up allocations are never freed.
TEST_F(SetupStep, AFailureIsAnsweredFromRun) {
  EXPECT_EXIT(std::_Exit(run_failing_setup()), ::testing::ExitedWithCode(0), "");
}

TEST_F(SetupStep, RunsBeforeAnyMonitorShowsTheWindow) {
  EXPECT_EXIT(std::_Exit(run_setup_looking_at_monitors()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
