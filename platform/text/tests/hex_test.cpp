/*
 * Checks lower_hex on empty input, a zero byte, a leading zero digit and every hex digit.
 */
#include "text/hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Hex, TwoLowerCaseDigitsEachByteInOrder) {
  const struct {
    std::vector<std::uint8_t> bytes;
    std::string_view hex;
  } cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0f, 0xa0}, "0fa0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xff}, "0123456789abcdefff"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::lower_hex(c.bytes), c.hex);
}

}  // namespace
