/*
 * Tests that json_depth counts the nesting of arrays and objects, ignores brackets inside strings
 * (even after an escaped quote), and stops at one past the given limit.
 */
#include "webview/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonDepth, CountsNestingOutsideTexts) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  for (const Case& c : {
           Case{"5", 0},
           Case{R"("[[[")", 0},
           Case{"{}", 1},
           Case{R"({"a":[1,{"b":[]}]})", 4},
           Case{R"([["\"]]"],[]])", 2},
           Case{R"(["\\",[[]]])", 3},
           Case{R"({"cmd":"x","args":{"port":{"portName":"/dev/ttyACM0","isDfu":false}}})", 3},
           Case{std::string(64, '[') + std::string(64, ']'), 64},
       }) {
    EXPECT_EQ(webview::json_depth(c.text, 64), c.depth) << c.text;
  }
}

// 100000 levels stop at 65 with a limit of 64, and unclosed openers count the same way.
TEST(JsonDepth, StopsOneLevelPastTheLimit) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(webview::json_depth(deep, 64), 65u);
  EXPECT_EQ(webview::json_depth(std::string(65, '{'), 64), 65u);
}

}  // namespace
