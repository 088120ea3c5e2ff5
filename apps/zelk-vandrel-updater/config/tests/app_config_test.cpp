/*
 * Checks the updater's configuration through its public builders. It covers the full context's
 * identity and absent policy, and the main window's five set values against a default
 * WindowConfig. The icon is judged by its pixel colours rather than its exact bytes. The resolved
 * permission table is compared with a listing file and probed with targeted checks. Most tests
 * build through make_app_context, so a failure there stops them at their first assertion.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "updater/app_context.h"

namespace {

TEST(AppConfig, Identity) {
  auto context = updater::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  const webview::AppIdentity& id = context->config.identity;
  EXPECT_EQ(id.product_name, "ZELK VANDREL Updater");
  EXPECT_EQ(id.version, (webview::SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(id.version.text(), "1.0.0");
  EXPECT_EQ(id.identifier, "org.zelkvandrel.updater");
  EXPECT_EQ(id.package_name, "zelk-vandrel-updater");
  EXPECT_EQ(id.description, "ZELK VANDREL Updater");
  EXPECT_EQ(id.author, "Zelk Vandrel S.r.l.");
  EXPECT_FALSE(context->config.security.csp.has_value());
}

TEST(AppConfig, MainWindowSetsFiveValuesAndKeepsTheDefaults) {
  auto config = updater::app_config(webview::SemVer{1, 0, 0, "", ""});
  ASSERT_EQ(config.windows.size(), 1u);
  const webview::WindowConfig& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "ZELK VANDREL Updater");
  EXPECT_EQ(w.width, 1024.0);
  EXPECT_EQ(w.height, 800.0);
  EXPECT_TRUE(w.center);
  webview::WindowConfig defaults;
  // create is compared with a default-constructed window rather than a fixed value, so the test
  // follows whatever the framework's default is.
  EXPECT_EQ(w.create, defaults.create);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
  EXPECT_TRUE(w.visible && w.focus && w.drag_drop && w.javascript);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.always_on_bottom ||
               w.visible_on_all_workspaces || w.skip_taskbar || w.zoom_hotkeys ||
               w.private_browsing);
}

TEST(AppConfig, IconIsABadgeBetweenTransparentRows) {
  webview::Icon icon = updater::window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  // 32 x 32 pixels at 4 bytes each.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto pixel = [&](int x, int y) { return &icon.rgba[(static_cast<std::size_t>(y) * 32 + x) * 4]; };
  auto light = [](const std::uint8_t* p) {
    return p[0] > 0xc0 && p[1] > 0xc0 && p[2] > 0xc0 && p[3] == 0xff;
  };
  auto dark = [](const std::uint8_t* p) {
    return p[0] < 0x40 && p[1] < 0x40 && p[2] < 0x40 && p[3] == 0xff;
  };
  // The scan finds the first and last rows holding any non-transparent pixel; for the drawn icon
  // these are rows 10 and 21.
  int first_opaque = -1;
  int last_opaque = -1;
  for (int y = 0; y < 32; ++y) {
    bool any = false;
    for (int x = 0; x < 32; ++x) any = any || pixel(x, y)[3] != 0;
    if (any && first_opaque < 0) first_opaque = y;
    if (any) last_opaque = y;
  }
  EXPECT_GT(first_opaque, 0);
  EXPECT_LT(last_opaque, 31);
  // Rows 10 and 21 give a midpoint of 15.5, exactly the centre of a 32-row icon.
  EXPECT_NEAR((first_opaque + last_opaque) / 2.0, 15.5, 1.0);  // badge in the middle
  EXPECT_TRUE(light(pixel(16, first_opaque)));                 // outline
  EXPECT_TRUE(light(pixel(16, last_opaque)));
  int lights = 0;
  int darks = 0;
  // Only the interior is counted: the outline rows are skipped, and columns 2..29 leave out
  // outline columns 1 and 30.
  for (int y = first_opaque + 1; y < last_opaque; ++y) {
    for (int x = 2; x < 30; ++x) {
      lights += light(pixel(x, y));
      darks += dark(pixel(x, y));
    }
  }
  EXPECT_GT(darks, lights);  // light letters on a dark ground
  EXPECT_GT(lights, 40);
}

TEST(AppConfig, PermissionTableIsTheExpectedList) {
  auto context = updater::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  std::ostringstream actual;
  actual << "# The operations the page of window \"main\" may call: operation, content, windows.\n";
  for (const auto& [key, grant] : context->permissions.allowed()) {
    std::string windows;
    for (const auto& w : grant.windows) windows += (windows.empty() ? "" : ",") + w;
    std::string line = key;
    // Pads each key to at least 49 characters, always leaving one space or more; a 20-character
    // key, for example, gets 29 spaces. This lines the columns up with the expected file.
    line.resize(std::max<std::size_t>(line.size() + 1, 49), ' ');
    // "any" is padded to five characters so both values take the same width.
    actual << line << (grant.local ? "local" : "any  ") << "  " << windows << "\n";
  }
  std::ifstream file(EXPECTED_PERMISSIONS);
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(actual.str(), expected.str());
  EXPECT_EQ(context->permissions.allowed().size(), 86u);
  EXPECT_TRUE(context->permissions.denied().empty());
}

TEST(AppConfig, ChecksOfTheMainWindow) {
  auto context = updater::make_app_context();
  ASSERT_TRUE(context.has_value()) << context.error();
  const webview::Caller main{"main", true, "app://localhost"};
  for (const char* op : {"plugin:window|inner_size", "plugin:window|title", "plugin:event|listen",
                         "plugin:event|unlisten", "plugin:app|version", "plugin:shell|open",
                         "plugin:window|internal_toggle_maximize"}) {
    EXPECT_TRUE(context->permissions.check(op, main).has_value()) << op;
  }
  for (const char* op : {"plugin:window|set_size", "plugin:window|close", "plugin:window|set_title",
                         "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
                         "plugin:app|app_hide", "plugin:webview|print"}) {
    auto refused = context->permissions.check(op, main);
    ASSERT_FALSE(refused.has_value()) << op;
    // The refusal text must begin with the refused operation's name.
    EXPECT_TRUE(refused.error().starts_with(op)) << refused.error();
  }
  // A different window label, and the main label from non-local content, are both refused even for
  // an operation the table allows.
  EXPECT_FALSE(context->permissions.check("plugin:event|listen", {"other", true, ""}).has_value());
  EXPECT_FALSE(
      context->permissions.check("plugin:event|listen", {"main", false, "https://example.org"})
          .has_value());
}

}  // namespace
