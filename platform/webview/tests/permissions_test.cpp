/*
 * Checks the framework's permission manifests and the table that PermissionTable::resolve builds
 * from capabilities. The tests pin how many operations and default entries each plugin manifest
 * holds and how permission ids are formed. They also check which calls check() lets through and
 * the exact refusal texts. Each PermissionCheck test starts from a table resolved from one
 * capability that grants the event defaults, the window title and the shell defaults to window
 * "main".
 */
#include "webview/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using webview::Caller;
using webview::Capability;
using webview::PermissionTable;

TEST(PermissionManifests, HoldEveryOperationTwiceAndTheDefaultSets) {
  struct Counts {
    std::size_t operations;
    std::size_t defaults;
  };
  // Expected sizes per manifest key. "core" lists no operations of its own but still has nine
  // default entries.
  const std::map<std::string, Counts> expected = {
      {"core", {0, 9}},           {"core:app", {11, 4}},   {"core:event", {4, 4}},
      {"core:image", {5, 5}},     {"core:menu", {22, 22}}, {"core:path", {8, 8}},
      {"core:resources", {1, 1}}, {"core:tray", {11, 11}}, {"core:webview", {17, 4}},
      {"core:window", {74, 26}},  {"shell", {5, 1}},
  };
  const auto& manifests = webview::framework_manifests();
  ASSERT_EQ(manifests.size(), 11u);
  std::size_t permissions = 0;
  for (const auto& m : manifests) {
    ASSERT_TRUE(expected.contains(m.key)) << m.key;
    EXPECT_EQ(m.operations.size(), expected.at(m.key).operations) << m.key;
    EXPECT_EQ(m.default_set.size(), expected.at(m.key).defaults) << m.key;
    // Each operation counts twice, once as an allow- and once as a deny- permission. The operation
    // counts above add up to 158, so 2 * 158 = 316.
    permissions += 2 * m.operations.size();
  }
  EXPECT_EQ(permissions, 316u);
  // The list is ordered: "core" first, "shell" last.
  EXPECT_EQ(manifests.front().key, "core");
  EXPECT_EQ(manifests.back().key, "shell");
}

TEST(PermissionManifests, PermissionIdsUseDashes) {
  // The operation's underscores become dashes after the prefix, so "emit_to" gives
  // "allow-emit-to".
  EXPECT_EQ(webview::permission_id("allow-", "emit_to"), "allow-emit-to");
  EXPECT_EQ(webview::permission_id("deny-", "emit_to"), "deny-emit-to");
}

class PermissionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Capability capability{"test",
                          "",
                          {"main"},
                          true,
                          {"core:event:default", "core:window:allow-title", "shell:default"}};
    auto resolved = PermissionTable::resolve(webview::framework_manifests(), {capability});
    // resolve reports a failure as an error string rather than a table, and the assertion prints
    // it.
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    table_ = std::move(*resolved);
  }
  PermissionTable table_;
  Caller main_{"main", true, "app://localhost"};
};

TEST_F(PermissionCheck, GrantsWhatTheCapabilityNames) {
  // Six operations in all: core:event:default brings listen, unlisten, emit and emit_to, plus the
  // window title and shell open.
  EXPECT_EQ(table_.allowed().size(), 6u);
  for (const char* op : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                         "plugin:event|emit_to", "plugin:window|title", "plugin:shell|open"}) {
    EXPECT_TRUE(table_.check(op, main_).has_value()) << op;
  }
  EXPECT_TRUE(table_.denied().empty());
}

TEST_F(PermissionCheck, RefusesWhatItDoesNotGrantNamingTheOperation) {
  auto refused = table_.check("plugin:window|set_size", main_);
  ASSERT_FALSE(refused.has_value());
  // The refusal names the window and the permission id that would grant the call, built with the
  // dash rule.
  EXPECT_EQ(refused.error(),
            "plugin:window|set_size not allowed on window \"main\": the application does not "
            "grant core:window:allow-set-size");
  auto shell = table_.check("plugin:shell|execute", main_);
  ASSERT_FALSE(shell.has_value());
  EXPECT_EQ(shell.error(),
            "plugin:shell|execute not allowed on window \"main\": the application does not grant "
            "shell:allow-execute");
}

TEST_F(PermissionCheck, OtherWindowsAndRemoteContentGetNothing) {
  Caller other{"settings", true, "app://localhost"};
  EXPECT_FALSE(table_.check("plugin:event|listen", other).has_value());
  // The same window label with the second field false and a remote origin is refused for its
  // origin, not for its window.
  Caller remote{"main", false, "https://example.org"};
  auto refused = table_.check("plugin:event|listen", remote);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "plugin:event|listen not allowed from origin \"https://example.org\": only the "
            "application's own pages are granted it");
}

TEST_F(PermissionCheck, UnknownOperationsAreNotFound) {
  auto refused = table_.check("plugin:window|fly", main_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "plugin:window|fly not found");
  // An unknown plugin is refused just like an unknown operation of a known plugin.
  EXPECT_FALSE(table_.check("plugin:nope|x", main_).has_value());
}

TEST(PermissionResolve, DenyWinsOverAllow) {
  Capability allow{"a", "", {"*"}, true, {"core:window:default"}};
  Capability deny{"d", "", {"main"}, true, {"core:window:deny-title"}};
  auto table = PermissionTable::resolve(webview::framework_manifests(), {allow, deny});
  ASSERT_TRUE(table.has_value()) << table.error();
  // The deny applies only to "main", so the "*" allow still reaches "other", even with an empty
  // origin.
  EXPECT_FALSE(table->check("plugin:window|title", {"main", true, ""}).has_value());
  EXPECT_TRUE(table->check("plugin:window|title", {"other", true, ""}).has_value());
}

TEST(PermissionResolve, UnknownReferenceFails) {
  Capability bad{"b", "", {"main"}, true, {"core:window:allow-fly"}};
  auto table = PermissionTable::resolve(webview::framework_manifests(), {bad});
  ASSERT_FALSE(table.has_value());
  // resolve fails as a whole when a capability names a permission that no manifest defines.
  EXPECT_EQ(table.error(), "permission core:window:allow-fly not found");
}

}  // namespace
