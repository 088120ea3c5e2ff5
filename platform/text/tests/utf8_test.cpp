/*
 * Checks UTF-8 validation against well-formed text and each kind of malformed sequence. Also
 * checks encoding at the boundaries of each sequence length, feeding each result back through
 * utf8_sequence_length.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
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
  for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// 0x7F and 0x80 straddle the one-to-two-byte boundary and 0x7FF and 0x800 the two-to-three one;
// 0x10000 is the first four-byte value and 0x10FFFF the highest.
TEST(Utf8, EncodesEachSequenceLengthAtItsLimits) {
  const struct {
    char32_t code;
    std::string_view bytes;
  } cases[] = {
      {U'\0', std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    text::append_utf8(out, c.code);
    EXPECT_EQ(out, c.bytes) << static_cast<unsigned>(c.code);
    // Each encoding holds exactly one character, so the first sequence must span all of it.
    EXPECT_EQ(text::utf8_sequence_length(out), out.size());
  }
}

}  // namespace
