/*
 * Checks is_valid_utf8 on a table of inputs: well-formed text up to U+10FFFF is accepted, and
 * truncated, overlong, surrogate, out-of-range and stray bytes are refused.
 */
#include "json/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonUtf8, AcceptsWellFormedAndRefusesTheRest) {
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caff\xC3\xA8", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xFF", false},
      {"\x80", false},
      {"\xEF\xBB\xBF", true},  // a byte-order mark is a valid character
  };
  // Streaming c.bytes names the failing case.
  for (const auto& c : cases) EXPECT_EQ(records::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
