/*
 * Checks parse_semver: the three numeric parts, pre-release and build kept verbatim, text()
 * rebuilding the input, and refusal of malformed strings.
 */
#include "webview/semver.h"

#include <gtest/gtest.h>

namespace {

TEST(SemVer, ParsesTheApplicationVersion) {
  auto v = webview::parse_semver("1.0.0");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 0u);
  EXPECT_EQ(v->text(), "1.0.0");
}

TEST(SemVer, KeepsPreReleaseAndBuild) {
  auto v = webview::parse_semver("2.10.3-rc.1+build.5");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(v->text(), "2.10.3-rc.1+build.5");
}

TEST(SemVer, RefusesMalformedTexts) {
  // Refused: too few or too many parts, leading zeros, an empty or leading-zero numeric
  // pre-release, an empty build, surrounding spaces, and a major part too large for its type.
  for (const char* text : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.a.0", "1.0.0-", "1.0.0-01",
                           "1.0.0+", "1..0", " 1.0.0", "1.0.0 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(webview::parse_semver(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
