/*
 * Tests the main window's sizing through fake window and application objects. The height rule is
 * checked at its 900-pixel edge and with zero scale factors. Monitor choice is checked with and
 * without a primary monitor. setup_main_window is checked to resize and then centre. A failed
 * resize or a failed centring is checked not to fail the step. With no window, no monitors or a
 * failed monitor query, the step is checked to touch nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "updater/startup.h"

namespace webview::detail {
// Declared here by hand to reach the web-view library's internal check; the test only needs it to
// return false.
bool automation_allowed();
}

namespace {

TEST(ShippedProgram, NeverAdmitsAutomation) {
  EXPECT_FALSE(webview::detail::automation_allowed());
}

TEST(MainWindowHeight, FollowsThePrimaryMonitorsLogicalHeight) {
  struct Case {
    std::uint32_t physical;
    double scale;
    double height;
  };
  // 1080/1.25 is 864, at most 900, so 640. 1800/2.0 is exactly 900, still 640. 1440/1.5 is 960, so
  // 800.
  for (const Case& c : {Case{1080, 1.0, 800.0}, Case{1080, 1.25, 640.0}, Case{1080, 1.5, 640.0},
                        Case{1800, 2.0, 640.0}, Case{1440, 1.5, 800.0}, Case{900, 1.0, 640.0},
                        Case{901, 1.0, 800.0}, Case{1024, 1.0, 800.0}, Case{0, 0.0, 800.0},
                        Case{0, 1.0, 640.0}, Case{1000, 0.0, 800.0}}) {
    EXPECT_EQ(updater::main_window_height(c.physical, c.scale), c.height)
        << c.physical << " / " << c.scale;
  }
}

// A window that records what the setup step asks of it.
class FakeWindow final : public webview::WebviewWindow {
 public:
  std::expected<webview::Monitors, webview::Error> screens;
  bool fail_resize = false;
  std::vector<std::string> calls;

  std::string label() const override { return "main"; }
  std::expected<webview::Monitors, webview::Error> monitors() const override { return screens; }
  std::expected<void, webview::Error> set_size(webview::LogicalSize size) override {
    // Sizes are logged truncated to whole pixels, so the expected lists can compare plain strings.
    calls.push_back("set_size " + std::to_string(static_cast<int>(size.width)) + "x" +
                    std::to_string(static_cast<int>(size.height)));
    if (fail_resize) return std::unexpected(webview::Error{webview::ErrorKind::Runtime, "no"});
    return {};
  }
  std::expected<void, webview::Error> center() override {
    calls.push_back("center");
    // centring always fails here, so each passing setup test also shows that a failed centring is
    // ignored.
    return std::unexpected(webview::Error{webview::ErrorKind::Runtime, "ignored"});
  }
  std::expected<webview::PhysicalSize, webview::Error> inner_size() const override {
    return webview::PhysicalSize{};
  }
};

class FakeApp final : public webview::App {
 public:
  FakeWindow* window = nullptr;
  std::string asked;
  webview::WebviewWindow* get_webview_window(std::string_view label) override {
    asked = std::string(label);
    // Only the label "main" finds a window, and only when one was set; otherwise the lookup yields
    // null as a missing window would.
    return label == "main" ? window : nullptr;
  }
  std::shared_ptr<webview::AppHandle> handle() override { return nullptr; }
};

webview::Monitor monitor(std::uint32_t height, double scale, std::string name = "primary") {
  // Every monitor is 1920 wide; only the height and scale factor matter to the sizing rule.
  return webview::Monitor{std::move(name), {1920, height}, {0, 0}, scale};
}

webview::Monitors primary_only(webview::Monitor m) {
  // The single monitor is marked primary at index 0.
  return webview::Monitors{{std::move(m)}, 0, std::nullopt};
}

// The setup step runs before the window is first shown: no monitor shows it yet, so the cases
// hold none (webview's setup test shows that a real window reports none then).
TEST(SizingMonitor, PrimaryElseTheFirst) {
  const webview::Monitor a = monitor(1080, 1.0, "a");
  const webview::Monitor b = monitor(768, 1.0, "b");
  const webview::Monitor c = monitor(1440, 1.0, "c");
  struct Case {
    webview::Monitors monitors;
    std::optional<std::string> chosen;
  };
  for (const Case& k : {
           // Primary indices 2 and 0 pick "c" and "a" whatever the order.
           Case{{{a, b, c}, 2, std::nullopt}, "c"}, Case{{{a, b, c}, 0, std::nullopt}, "a"},
           Case{{{b, a, c}, std::nullopt, std::nullopt}, "b"},  // no primary: the first
           Case{{{c}, std::nullopt, std::nullopt}, "c"},
           Case{{{}, std::nullopt, std::nullopt}, std::nullopt},  // no monitor at all
       }) {
    const auto chosen = updater::sizing_monitor(k.monitors);
    EXPECT_EQ(chosen ? std::optional(chosen->name) : std::nullopt, k.chosen);
  }
}

TEST(SetupMainWindow, SizesByThePrimaryMonitorAndCentres) {
  FakeWindow window;
  // 1080 at scale 1.25 is 864 logical pixels, which gives the 640 height.
  window.screens = primary_only(monitor(1080, 1.25));
  FakeApp app;
  app.window = &window;
  EXPECT_TRUE(updater::setup_main_window(app).has_value());
  EXPECT_EQ(app.asked, "main");
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_size 1024x640", "center"}));
}

TEST(SetupMainWindow, CentresEvenWhenTheResizeFails) {
  FakeWindow window;
  window.screens = primary_only(monitor(1080, 1.0));
  window.fail_resize = true;
  FakeApp app;
  app.window = &window;
  EXPECT_TRUE(updater::setup_main_window(app).has_value());
  // The resize is still attempted at 800 (1080 logical pixels), and centring follows despite its
  // failure.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_size 1024x800", "center"}));
}

TEST(SetupMainWindow, SizesByTheFirstMonitorWithoutAPrimary) {
  FakeWindow window;
  window.screens =
      webview::Monitors{{monitor(768, 1.0), monitor(1080, 1.0)}, std::nullopt, std::nullopt};
  FakeApp app;
  app.window = &window;
  EXPECT_TRUE(updater::setup_main_window(app).has_value());
  EXPECT_EQ(window.calls, (std::vector<std::string>{"set_size 1024x640", "center"}));
}

TEST(SetupMainWindow, LeavesTheWindowAloneWithoutAMonitor) {
  FakeWindow none;
  // An empty monitor list yields no sizing monitor, and a failed query returns early; neither
  // leads to a resize or a centring.
  none.screens = webview::Monitors{};
  FakeWindow failing;
  failing.screens = std::unexpected(webview::Error{webview::ErrorKind::Runtime, "no display"});
  for (FakeWindow* window : {&none, &failing}) {
    FakeApp app;
    app.window = window;
    EXPECT_TRUE(updater::setup_main_window(app).has_value());
    EXPECT_TRUE(window->calls.empty());
  }
}

TEST(SetupMainWindow, SucceedsWithoutWindowMain) {
  // No window was set, so the lookup of "main" yields null and the step returns success at once.
  FakeApp app;
  EXPECT_TRUE(updater::setup_main_window(app).has_value());
}

}  // namespace
