/*
 * Tests read_text on Doc: the object and array forms, optional and unknown members, escapes, and
 * each refusal's exact message, line and column. Refusal cases go through expect_refusals, which
 * needs every input to fail and compares the whole Error, position included.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/read.h"
#include "test_records.h"

namespace {

using testrec::Doc;
using testrec::Note;
using testrec::Port;

struct Refusal {
  std::string_view input;
  std::string_view message;
  std::size_t line;
  std::size_t column;
};

void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    // ASSERT_FALSE stops at the first input that reads, before got.error() is called on a success.
    const auto got = records::read_text<Doc>(c.input);
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error(), (records::Error{std::string(c.message), c.line, c.column}))
        << "input: " << c.input << "\n got: " << got.error().debug();
  }
}

constexpr std::string_view kGood =
    R"({"version":"1","note":{"en":"hi"},"port":{"portName":"p","isDfu":true}})";

// The three inputs mix forms at each level. The last also reorders Port's keys and surrounds the
// text with whitespace, yet all read to the same Doc.
TEST(JsonTextReader, ReadsObjectAndArrayFormsAlike) {
  const Doc want{"1", Note{"hi", std::nullopt}, Port{"p", true}};
  EXPECT_EQ(records::read_text<Doc>(kGood), want);
  EXPECT_EQ(records::read_text<Doc>(R"(["1", ["hi", null], ["p", true]])"), want);
  EXPECT_EQ(records::read_text<Doc>(
                " \t\r\n[\"1\",{\"en\":\"hi\"},{\"isDfu\":true,\"portName\":\"p\"}] \n"),
            want);
}

TEST(JsonTextReader, OptionalFieldsMayBeMissingOrNull) {
  const Doc want{"1", std::nullopt, Port{"p", false}};
  EXPECT_EQ(records::read_text<Doc>(R"({"version":"1","port":{"portName":"p","isDfu":false}})"),
            want);
  EXPECT_EQ(records::read_text<Doc>(R"({"note":null,"version":"1","port":["p",false]})"), want);
  // An empty Note object is present, so note holds a Note with both fields empty rather than no
  // Note.
  EXPECT_EQ(records::read_text<Doc>(R"({"version":"1","note":{},"port":["p",false]})"),
            (Doc{"1", Note{}, Port{"p", false}}));
}

// Only an exact key match fills a field: "Version" and "VERSION" are skipped like "x", whatever
// value they carry.
TEST(JsonTextReader, SkipsUnknownAndMiscasedMembersWhateverTheirValue) {
  const auto got = records::read_text<Doc>(
      R"({"Version":7,"x":{"a":[1,-2.5e3,{"b":null}],"c":"\u00e9\ud83d\ude00"},"version":"1",)"
      R"("VERSION":[],"port":{"portName":"p","isDfu":true,"extra":[[[]]]},"z":true})");
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->version, "1");
}

TEST(JsonTextReader, DecodesEscapesAndKeepsUtf8) {
  const auto got = records::read_text<Doc>(
      R"({"version":"a\"b\\c\/d\b\f\n\r\t\u0041\u00e8\ud83d\ude00 caffè","port":["p",true]})");
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->version, "a\"b\\c/d\b\f\n\r\tAè\xF0\x9F\x98\x80 caffè");
}

// Positions follow set patterns. A missing field is reported at the record's closing brace, as
// {"port":["p",true]} at column 19. A duplicate is reported at its key's closing quote, column 24
// in {"version":"1","version":"2"}. A value of the wrong type is reported at its last character
// when scalar ({"version":5}, column 12) but at its opening bracket when a container
// ({"version":{}}, column 11).
TEST(JsonTextReader, RecordLevelRefusals) {
  // In the array form an extra element gives "trailing characters" at that element (column 22 of
  // ["1",null,["p",true],4]), and a comma before the closing bracket gives "trailing comma" at
  // that bracket.
  expect_refusals({
      // Missing fields: declared order, placed after the closing brace.
      {"{}", "missing field `version`", 1, 2},
      {R"({"port":["p",true]})", "missing field `version`", 1, 19},
      {R"({"Version":"1","port":["p",true]})", "missing field `version`", 1, 33},
      {R"({"version":"1"})", "missing field `port`", 1, 15},
      {"{\n  \"version\": \"1\",\n  \"port\": {}\n}", "missing field `portName`", 3, 12},
      {R"({"version":"1","port":{"portName":"p"}})", "missing field `isDfu`", 1, 38},
      // Duplicates, also when the first value was null.
      {R"({"version":"1","version":"2"})", "duplicate field `version`", 1, 24},
      {R"({"version":"1","note":null,"note":null,"port":["p",true]})", "duplicate field `note`", 1,
       33},
      {R"({"version":"1","port":{"isDfu":true,"isDfu":false}})", "duplicate field `isDfu`", 1, 43},
      // Array form.
      {"[]", "invalid length 0, expected struct Doc with 3 elements", 1, 2},
      {R"(["1",null])", "invalid length 2, expected struct Doc with 3 elements", 1, 10},
      {R"(["1",null,["p"]])", "invalid length 1, expected struct Port with 2 elements", 1, 15},
      {R"(["1",null,["p",true],4])", "trailing characters", 1, 22},
      {R"(["1",null,["p",true],])", "trailing comma", 1, 22},
      {R"(["1",null,["p",true,]])", "trailing comma", 1, 21},
      {R"(["1",null,["p",true]] [])", "trailing characters", 1, 23},
      // Types.
      {"null", "invalid type: null, expected struct Doc", 1, 4},
      {" \"x\"", "invalid type: string \"x\", expected struct Doc", 1, 4},
      {"12", "invalid type: integer `12`, expected struct Doc", 1, 2},
      {"-3", "invalid type: integer `-3`, expected struct Doc", 1, 2},
      {"1.5", "invalid type: floating point `1.5`, expected struct Doc", 1, 3},
      {"1e2", "invalid type: floating point `100.0`, expected struct Doc", 1, 3},
      {"true", "invalid type: boolean `true`, expected struct Doc", 1, 4},
      {R"({"version":5})", "invalid type: integer `5`, expected a string", 1, 12},
      {R"({"version":null})", "invalid type: null, expected a string", 1, 15},
      {R"({"version":{}})", "invalid type: map, expected a string", 1, 11},
      {R"({"version":[]})", "invalid type: sequence, expected a string", 1, 11},
      {R"({"version":"1","port":["p","true"]})",
       "invalid type: string \"true\", expected a boolean", 1, 33},
      {R"({"version":"1","port":"COM3"})", "invalid type: string \"COM3\", expected struct Port", 1,
       28},
      {R"({"version":"1","note":{"en":1}})", "invalid type: integer `1`, expected a string", 1, 29},
      {R"({"version":"1","note":"en"})", "invalid type: string \"en\", expected struct Note", 1,
       26},
  });
}

TEST(JsonTextReader, SyntaxRefusals) {
  // Malformed text under the unknown key "x" is refused with the same messages, so skipping a
  // value still checks its syntax. 1e999 in the string field version is reported as out of range
  // rather than as a wrong type.
  expect_refusals({
      {"", "EOF while parsing a value", 1, 0},
      {"  \n ", "EOF while parsing a value", 2, 1},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"x", "expected value", 1, 1},
      {"{", "EOF while parsing an object", 1, 1},
      {"[", "EOF while parsing a list", 1, 1},
      {R"({"version")", "EOF while parsing an object", 1, 10},
      {R"({"version" "1"})", "expected `:`", 1, 12},
      {R"({"version":)", "EOF while parsing a value", 1, 11},
      {R"({"version":"1)", "EOF while parsing a string", 1, 13},
      {R"({"version":"1" "port":1})", "expected `,` or `}`", 1, 16},
      {R"({"version":"1",})", "trailing comma", 1, 16},
      {R"({version:"1"})", "key must be a string", 1, 2},
      {R"({"version":"\x"})", "invalid escape", 1, 14},
      {R"({"version":"\u12"})", "invalid escape", 1, 17},
      {R"({"version":"\udc00"})", "lone leading surrogate in hex escape", 1, 18},
      {R"({"version":"\ud800x"})", "unexpected end of hex escape", 1, 19},
      {R"({"version":"\ud800\u0041"})", "lone leading surrogate in hex escape", 1, 24},
      {"{\"version\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string",
       1, 14},
      {"{\"version\":\"\xC3\x28\"}", "invalid unicode code point", 1, 13},
      {"{\"version\":\"ok\",\"x\":\"\xFF\"}", "invalid unicode code point", 1, 22},
      {"{\"\xED\xA0\x80\":1}", "invalid unicode code point", 1, 3},
      {R"({"x":tru})", "expected ident", 1, 9},
      {R"({"x":nul)", "EOF while parsing a value", 1, 8},
      {R"({"x":01})", "invalid number", 1, 7},
      {R"({"x":1.})", "invalid number", 1, 8},
      {R"({"x":-})", "invalid number", 1, 7},
      {R"({"x":[1,]})", "expected value", 1, 9},
      {R"({"x":[1 2]})", "expected `,` or `]`", 1, 9},
      {R"({"x":{"a" 1}})", "expected `:`", 1, 11},
      {R"({"x":{1:2}})", "key must be a string", 1, 7},
      // Inside a skipped value: each way an entry, a key or a container can end badly.
      {R"({"x":[)", "EOF while parsing a list", 1, 6},
      {R"({"x":[[1],)", "EOF while parsing a value", 1, 10},
      {R"({"x":{"a":[]})", "EOF while parsing an object", 1, 13},
      {R"({"x":{"a")", "EOF while parsing an object", 1, 9},
      {R"({"x":[,1]})", "expected value", 1, 7},
      {R"({"x":{,}})", "key must be a string", 1, 7},
      {R"({"x":{"a":1 "b":2}})", "expected `,` or `}`", 1, 13},
      {R"({"x":[{}]]})", "expected `,` or `}`", 1, 10},
      {R"({"version":1e999})", "number out of range", 1, 16},
      {R"({"version":"1","port":["p",true]}x)", "trailing characters", 1, 34},
      {R"({"version":"1","port":["p",true]} {})", "trailing characters", 1, 35},
  });
}

// An unknown member nested 100000 arrays deep must be skipped and the rest of the document still
// read.
TEST(JsonTextReader, DeepUnknownMembersDoNotExhaustTheStack) {
  const std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') +
                           R"(,"version":"1","port":["p",true]})";
  EXPECT_TRUE(records::read_text<Doc>(deep));
}

// read_bytes takes the same text as bytes. C0 AF is an overlong form, refused at column 13 where
// it starts; debug() and text() show that one error in record and in sentence form.
TEST(JsonTextReader, ByteReaderReadsTheSameBytes) {
  const std::string_view bad = "{\"version\":\"\xC0\xAF\",\"port\":[\"p\",true]}";
  const auto got = records::read_bytes<Doc>(
      std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().debug(), R"(Error("invalid unicode code point", line: 1, column: 13))");
  EXPECT_EQ(got.error().text(), "invalid unicode code point at line 1 column 13");
}

}  // namespace
