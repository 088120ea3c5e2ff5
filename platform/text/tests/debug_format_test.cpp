/*
 * Checks debug_quoted on quotes, backslashes, named and other control characters and non-ASCII
 * text, and checks debug_option in both of its states.
 */
#include "text/debug_format.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugQuoted, EscapesQuotesBackslashesAndControlCharacters) {
  // The NUL case is given an explicit length, since a plain literal would end at the NUL.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {R"(C:\Users\ada)", R"("C:\\Users\\ada")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"tab\there\r\n", R"("tab\there\r\n")"},
      {std::string_view("nul\0x", 5), R"("nul\0x")"},
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"caffè", "\"caffè\""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::debug_quoted(c.in), c.out) << c.in;
}

TEST(DebugOption, WritesNoneOrSome) {
  EXPECT_EQ(text::debug_option(std::optional<std::string>{}), "None");
  // Some wraps the quoted text, so its inner quote is escaped.
  EXPECT_EQ(text::debug_option(std::optional<std::string>{"a\"b"}), R"(Some("a\"b"))");
}

}  // namespace
