/*
 * Checks the built-in pattern that decides which targets shell open accepts. The pattern must
 * match exactly, and shell_open_allowed is tested against a set of targets it must accept or
 * refuse.
 */
#include "webview/shell_open.h"

#include <gtest/gtest.h>

namespace {

TEST(ShellOpen, PatternIsTheBuiltInOne) {
  EXPECT_EQ(webview::kShellOpenPattern, R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  EXPECT_EQ(webview::kShellOpenPattern.size(), 42u);
}

TEST(ShellOpen, AcceptsAndRefuses) {
  struct Case {
    const char* target;
    bool allowed;
  };
  for (const Case& c : {
           Case{"https://example.org", true},
           Case{"http://ab", true},
           Case{"https://ab", true},
           Case{"tel:12", true},
           Case{"mailto:ab", true},
           Case{"mailto:someone@example.org", true},
           Case{"tel:1", false},
           Case{"http://a", false},
           Case{"https://a", false},
           Case{"mailto:a", false},
           Case{"https://", false},
           Case{"https:///x", false},
           Case{"file:///etc/passwd", false},
           Case{"/etc/passwd", false},
           Case{"ftp://example.org", false},
           Case{"javascript:alert(1)", false},
           Case{"HTTPS://example.org", false},
           Case{" https://example.org", false},
           Case{"", false},
       }) {
    EXPECT_EQ(webview::shell_open_allowed(c.target), c.allowed) << c.target;
  }
}

}  // namespace
