/*
 * Checks that a release record is read alike from text and from bytes, in both its object form and
 * its positional array form, and that malformed input is refused with an exact message, line and
 * column. Each case goes through read_app_metadata on the text and through parse_app_metadata via
 * parse_bytes, and both must give the same result. kFirmware and kFw are the firmware member's
 * text and the record it reads to, shared by most cases. Refusals are compared as the debug() text
 * of the expected records::Error, so message, line and column are checked together.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "metadata_samples.h"
#include "updater/app/metadata_json.h"

namespace {

using updater::AppMetadata;
using updater::BinaryMetadata;
using updater::LocalizedDescription;

// Views the string's characters as bytes without copying, so the byte entry point sees exactly the
// same input, including invalid UTF-8 and a byte-order mark.
records::Result<AppMetadata> parse_bytes(std::string_view text) {
  return updater::parse_app_metadata(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text has no description member, which is why kFw expects std::nullopt for it.
constexpr std::string_view kFirmware =
    R"({"url":"https://d.example/fw.bin","name":"fw.bin","hash":"ab"})";

// Wraps member text in braces, so a case need only write its members.
std::string doc(std::string_view members) {
  return "{" + std::string(members) + "}";
}

const BinaryMetadata kFw{"https://d.example/fw.bin", "fw.bin", "ab", std::nullopt};

TEST(MetadataReader, OnlyVersionAndFirmwareLeaveTheRestAbsent) {
  const std::string text = doc(R"("version":"1.0","firmware":)" + std::string(kFirmware));
  // Fields in positional order: version, description, setup, firmware; the two nullopts are the
  // description and setup the text leaves out.
  const AppMetadata want{"1.0", std::nullopt, std::nullopt, kFw};
  EXPECT_EQ(updater::read_app_metadata(text), want);
  EXPECT_EQ(parse_bytes(text), want);
}

TEST(MetadataReader, AcceptedForms) {
  // The object case reads to this record even with "Version", "URL" and "EN" in it: keys are
  // matched case-sensitively, and unmatched keys such as "notes" are skipped with their nested
  // values.
  const AppMetadata full{"2", LocalizedDescription{"en", std::nullopt},
                         BinaryMetadata{"u", "s.bin", "h", "d"}, kFw};
  const struct {
    std::string text;
    AppMetadata want;
  } cases[] = {
      // Members in any order; unknown and miscased keys skipped whatever their value.
      {R"({"notes":{"a":[1,2,{"b":null}]},"firmware":)" + std::string(kFirmware) +
           R"(,"Version":"9","version":"2","setup":{"description":"d","hash":"h","name":"s.bin","url":"u","URL":1},)"
           R"("description":{"en":"en","EN":"x"}})",
       full},
      // The positional form, optional fields as null.
      {R"(["2",["en",null],["u","s.bin","h","d"],["https://d.example/fw.bin","fw.bin","ab",null]])",
       full},
      {R"(["1",null,null,)" + std::string(kFirmware) + "]",
       AppMetadata{"1", std::nullopt, std::nullopt, kFw}},
      // Null optional members, whitespace and line feeds around the document.
      {" \r\n\t{\"version\":\"\",\"description\":null,\"setup\":null,\"firmware\":" +
           std::string(kFirmware) + "}\n\n ",
       AppMetadata{"", std::nullopt, std::nullopt, kFw}},
      // An upper-case hash and any name are read as they are.
      {R"({"version":"1","firmware":{"url":"","name":"..\\x","hash":"AB "}})",
       AppMetadata{"1", std::nullopt, std::nullopt,
                   BinaryMetadata{"", "..\\x", "AB ", std::nullopt}}},
      {R"({"version":"1","description":{"it":"ciao"},"firmware":)" + std::string(kFirmware) + "}",
       AppMetadata{"1", LocalizedDescription{std::nullopt, "ciao"}, std::nullopt, kFw}},
  };
  // The text is streamed on failure so that the failing case is named.
  for (const auto& c : cases) {
    EXPECT_EQ(updater::read_app_metadata(c.text), c.want) << c.text;
    EXPECT_EQ(parse_bytes(c.text), c.want) << c.text;
  }
}

// One refusal: the expected message and where reading stopped, as a 1-based line and the column of
// the last character read on it (0 when none was read, as for the empty text).
struct Refusal {
  std::string text;
  std::string message;
  std::size_t line;
  std::size_t column;
};

TEST(MetadataReader, RefusalsWithTextLineAndColumn) {
  const std::string fw(kFirmware);
  const std::vector<Refusal> cases = {
      // Missing fields, in declared order, placed at the end of their object.
      {"{}", "missing field `version`", 1, 2},
      {R"({"Version":"1","firmware":)" + fw + "}", "missing field `version`", 1, 89},
      {R"({"version":"1"})", "missing field `firmware`", 1, 15},
      {"{\n  \"version\": \"1\"\n}", "missing field `firmware`", 3, 1},
      {R"({"version":"1","firmware":{"url":"u"}})", "missing field `name`", 1, 37},
      {R"({"version":"1","firmware":{"url":"u","name":"n"}})", "missing field `hash`", 1, 48},
      {R"({"version":"1","firmware":{"hash":"h","name":"n"}})", "missing field `url`", 1, 49},
      // Duplicates, also after a null first value.
      {R"({"version":"1","version":"2"})", "duplicate field `version`", 1, 24},
      {R"({"version":"1","setup":null,"setup":null})", "duplicate field `setup`", 1, 35},
      {R"({"version":"1","description":{"en":null,"en":"x"}})", "duplicate field `en`", 1, 44},
      {R"({"version":"1","firmware":{"url":"u","url":"v"}})", "duplicate field `url`", 1, 42},
      // Array form.
      {R"(["1",null,null])", "invalid length 3, expected struct AppMetadata with 4 elements", 1,
       15},
      {"[]", "invalid length 0, expected struct AppMetadata with 4 elements", 1, 2},
      {R"(["1",null,null,)" + fw + ",5]", "trailing characters", 1, 79},
      {R"(["1",null,null,)" + fw + ",]", "trailing comma", 1, 79},
      {R"(["1",null,null,["u","n"]])",
       "invalid length 2, expected struct BinaryMetadata with 4 elements", 1, 24},
      {R"(["1",["en"],null,null])",
       "invalid length 1, expected struct LocalizedDescription with 2 elements", 1, 11},
      // Wrong types.
      {"null", "invalid type: null, expected struct AppMetadata", 1, 4},
      {R"("1.0")", "invalid type: string \"1.0\", expected struct AppMetadata", 1, 5},
      {R"({"version":1})", "invalid type: integer `1`, expected a string", 1, 12},
      {R"({"version":1.5})", "invalid type: floating point `1.5`, expected a string", 1, 14},
      {R"({"version":null})", "invalid type: null, expected a string", 1, 15},
      {R"({"version":"1","setup":"s.bin"})",
       "invalid type: string \"s.bin\", expected struct BinaryMetadata", 1, 30},
      {R"({"version":"1","description":"hi"})",
       "invalid type: string \"hi\", expected struct LocalizedDescription", 1, 33},
      {R"({"version":"1","firmware":{"url":"u","name":"n","hash":true}})",
       "invalid type: boolean `true`, expected a string", 1, 59},
      {R"({"version":"1","firmware":{"url":"u","name":"n","hash":"h","description":7}})",
       "invalid type: integer `7`, expected a string", 1, 74},
      {R"({"version":"1","description":{"en":["x"]}})", "invalid type: sequence, expected a string",
       1, 35},
      // Text after the document.
      {"{\"version\":\"1\",\"firmware\":" + fw + "} {}", "trailing characters", 1, 91},
      {"{\"version\":\"1\",\"firmware\":" + fw + "}\n\n{}", "trailing characters", 3, 1},
      // A byte-order mark is not whitespace.
      {"\xEF\xBB\xBF{\"version\":\"1\",\"firmware\":" + fw + "}", "expected value", 1, 1},
      {"", "EOF while parsing a value", 1, 0},
      {R"({"version":"1",)", "EOF while parsing a value", 1, 15},
      {R"({"version":"1)", "EOF while parsing a string", 1, 13},
      {R"({"version" "1"})", "expected `:`", 1, 12},
      {R"({"version":"\q"})", "invalid escape", 1, 14},
      // Invalid UTF-8 inside a string, also in a member that would be skipped.
      {"{\"version\":\"1\xFF\"}", "invalid unicode code point", 1, 14},
      {"{\"notes\":\"\xC3\x28\",\"version\":\"1\"}", "invalid unicode code point", 1, 11},
      {"{\"version\":\"\xED\xA0\x80\"}", "invalid unicode code point", 1, 13},
  };
  // Every case must fail through both entry points; ASSERT_FALSE leaves the test before error() is
  // reached on a result that succeeded.
  for (const auto& c : cases) {
    for (const bool bytes : {false, true}) {
      const auto got = bytes ? parse_bytes(c.text) : updater::read_app_metadata(c.text);
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().debug(), (records::Error{c.message, c.line, c.column}).debug())
          << (bytes ? "bytes: " : "text: ") << c.text;
    }
  }
}

TEST(MetadataReader, ErrorDebugFormQuotesTheMessage) {
  const auto got = updater::read_app_metadata("{\n\"version\":\"1\"}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().debug(), "Error(\"missing field `firmware`\", line: 2, column: 14)");
}

}  // namespace
