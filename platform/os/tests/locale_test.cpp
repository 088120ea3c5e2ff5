/*
 * Tests how a POSIX locale value becomes a language tag and how the user's locale is picked from
 * LC_ALL, LC_MESSAGES and LANG. A case table checks locale_name_from_posix directly. A fixture
 * clears the three variables before each environment test and restores their earlier values
 * afterwards, so cases can set them freely. Failures are checked through their debug text.
 */
#include "os/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace {

// One input value and the tag expected from it, or nullopt when the value must be refused.
struct PosixCase {
  const char* value;
  std::optional<std::string> name;
};

TEST(LocaleName, FromPosixValues) {
  // The territory follows an underscore and comes out after a hyphen, while a codeset after a dot
  // or a modifier after @ is dropped. C, POSIX, empty text, a missing language or territory, a
  // second underscore, a digit in the language and path-like text all give nothing.
  const PosixCase cases[] = {
      {"it_IT.UTF-8", "it-IT"},
      {"en_US.UTF-8", "en-US"},
      {"it_IT", "it-IT"},
      {"it", "it"},
      {"it.UTF-8", "it"},
      {"de_DE@euro", "de-DE"},
      {"sr_RS.UTF-8@latin", "sr-RS"},
      {"es_419.UTF-8", "es-419"},
      {"fil_PH", "fil-PH"},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
      {"_IT", std::nullopt},
      {"it_", std::nullopt},
      {"it_IT_x", std::nullopt},
      {"i1_IT", std::nullopt},
      {"../../etc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::locale_name_from_posix(c.value), c.name) << c.value;
  }
}

// Sets the three locale variables for one test and restores them afterwards.
class LocaleEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      // Variables that are set are saved, even empty ones; unset ones get no entry, so TearDown
      // unsets them again instead of setting them.
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      if (auto it = saved_.find(name); it != saved_.end()) {
        setenv(name, it->second.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }
  static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved_;
};

struct EnvCase {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  std::optional<std::string> name;
};

// A null member leaves that variable unset and an empty one sets it to empty text. The first
// variable that is set and non-empty decides, even when it says C or POSIX.
TEST_F(LocaleEnvironment, FirstNonEmptyVariableDecides) {
  const EnvCase cases[] = {
      {nullptr, nullptr, "it_IT.UTF-8", "it-IT"},
      {nullptr, "en_GB.UTF-8", "it_IT.UTF-8", "en-GB"},
      {"de_DE.UTF-8", "en_GB.UTF-8", "it_IT.UTF-8", "de-DE"},
      {"", "", "it_IT.UTF-8", "it-IT"},
      {"", "fr_FR", "", "fr-FR"},
      // The deciding variable says C: no fallback to the next one.
      {"C", nullptr, "it_IT.UTF-8", std::nullopt},
      {nullptr, "POSIX", "it_IT.UTF-8", std::nullopt},
      {nullptr, nullptr, "C", std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Every variable is set or unset on each pass, so nothing carries over from the previous case.
    const std::pair<const char*, const char*> values[] = {
        {"LC_ALL", c.lc_all}, {"LC_MESSAGES", c.lc_messages}, {"LANG", c.lang}};
    for (const auto& [name, value] : values) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    const auto result = os::user_locale_name();
    if (c.name) {
      ASSERT_TRUE(result.has_value()) << result.error().debug();
      EXPECT_EQ(*result, *c.name);
    } else {
      EXPECT_FALSE(result.has_value()) << *result;
    }
  }
}

// SetUp has unset all three variables, so the first call fails for lack of any. Then LANG=POSIX
// fails for naming no language, and its value, quoted in the message, is escaped again in the
// debug form.
TEST_F(LocaleEnvironment, FailureDebugFormNamesTheCause) {
  auto result = os::user_locale_name();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(),
            "Custom { kind: NotFound, error: \"no locale set in LC_ALL, LC_MESSAGES or LANG\" }");

  setenv("LANG", "POSIX", 1);
  result = os::user_locale_name();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().debug(),
            "Custom { kind: NotFound, error: \"LANG is \\\"POSIX\\\", which names no language\" }");
}

}  // namespace
