/*
 * Checks the version reply helpers. version_text reads the last four bytes in reverse order as
 * dotted decimal. has_version_header accepts only 0x8A followed by 0x55 as the first two bytes.
 * hex_list and decimal_list print bytes in brackets, as lowercase hex without leading zeros or as
 * decimal.
 */
#include "updater/version_reply.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(VersionReply, ComponentsComeLastByteFirst) {
  EXPECT_EQ(version_text({0x8A, 0x55, 4, 3, 2, 1}), "1.2.3.4");
  EXPECT_EQ(version_text({0x8A, 0x55, 0, 0, 0, 0}), "0.0.0.0");
  // Bytes 2 to 5 are 255, 10, 0, 200, and reading from byte 5 backwards gives 200.0.10.255.
  EXPECT_EQ(version_text({0x8A, 0x55, 255, 10, 0, 200}), "200.0.10.255");
}

TEST(VersionReply, HeaderIsEightAFiftyFiveInThatOrder) {
  EXPECT_TRUE(has_version_header({0x8A, 0x55, 4, 3, 2, 1}));
  EXPECT_FALSE(has_version_header({0x55, 0x8A, 4, 3, 2, 1}));
  EXPECT_FALSE(has_version_header({0x8A, 0x00, 4, 3, 2, 1}));
  EXPECT_FALSE(has_version_header({0, 0, 0, 0, 0, 0}));
}

TEST(VersionReply, ListsAsTheDiagnosticLinesPrintThem) {
  const VersionReply reply{0x8A, 0x55, 4, 3, 2, 1};
  EXPECT_EQ(hex_list(reply), "[8a, 55, 4, 3, 2, 1]");
  EXPECT_EQ(hex_list(VersionReply{0, 0xff, 0x10, 0x0f, 1, 0xa0}), "[0, ff, 10, f, 1, a0]");
  EXPECT_EQ(decimal_list(std::span(reply).first<2>()), "[138, 85]");
  EXPECT_EQ(decimal_list(kVersionReplyHeader), "[138, 85]");
  EXPECT_EQ(decimal_list(std::span<const std::uint8_t>{}), "[]");
}

}  // namespace
}  // namespace updater
