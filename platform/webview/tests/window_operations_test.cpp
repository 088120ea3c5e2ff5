// The window plugin's handlers and its permission manifest agree: every window operation the
// default set grants has a handler, and no handler serves an operation that is not granted.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host.h"
#include "webview/permissions.h"

namespace {

TEST(WindowOperations, MatchTheGrantsOfTheWindowManifest) {
  const auto& manifests = webview::framework_manifests();
  const auto window =
      std::ranges::find(manifests, std::string("core:window"), &webview::PluginManifest::key);
  ASSERT_NE(window, manifests.end());
  std::vector<std::string> granted;
  for (const std::string& op : window->operations) {
    if (std::ranges::find(window->default_set, webview::permission_id("allow-", op)) !=
        window->default_set.end()) {
      granted.push_back(op);
    }
  }
  std::vector<std::string> handled;
  for (std::string_view name : webview::detail::window_operation_names()) {
    handled.emplace_back(name);
  }
  std::ranges::sort(granted);
  std::ranges::sort(handled);
  EXPECT_EQ(handled, granted);
  EXPECT_EQ(granted.size(), 26u);
}

}  // namespace
