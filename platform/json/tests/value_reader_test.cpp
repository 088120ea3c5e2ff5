/*
 * Tests read_value, which reads a record from an already parsed nlohmann::json: both forms, with
 * unknown keys ignored, and refusals whose Error carries line and column 0.
 */
#include <gtest/gtest.h>

#include "json/read.h"
#include "test_records.h"

namespace {

using nlohmann::literals::operator""_json;
using testrec::Doc;
using testrec::Port;

TEST(JsonValueReader, ReadsBothFormsAndIgnoresOtherKeys) {
  EXPECT_EQ(records::read_value<Port>(R"({"portName":"p","isDfu":false,"other":{"x":[1]}})"_json),
            (Port{"p", false}));
  EXPECT_EQ(records::read_value<Port>(R"(["p",true])"_json), (Port{"p", true}));
  EXPECT_EQ(
      records::read_value<Doc>(R"({"version":"1","note":{"it":"ciao"},"port":["p",true]})"_json),
      (Doc{"1", testrec::Note{std::nullopt, "ciao"}, Port{"p", true}}));
}

// Elements and members are checked in declared order, so [1] fails on the string type before its
// length and {"isDfu":true} reports portName missing. ["p",true,3] fails only after both fields
// are read, as "fewer elements" where the text reader says trailing characters.
TEST(JsonValueReader, RefusalsCarryNoPosition) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"null", "invalid type: null, expected struct Port"},
      {R"("COM3")", "invalid type: string \"COM3\", expected struct Port"},
      {"3", "invalid type: integer `3`, expected struct Port"},
      {"-3", "invalid type: integer `-3`, expected struct Port"},
      {"2.5", "invalid type: floating point `2.5`, expected struct Port"},
      {"false", "invalid type: boolean `false`, expected struct Port"},
      {"[]", "invalid length 0, expected struct Port with 2 elements"},
      {"[1]", "invalid type: integer `1`, expected a string"},
      {R"(["p"])", "invalid length 1, expected struct Port with 2 elements"},
      {R"(["p",1])", "invalid type: integer `1`, expected a boolean"},
      {R"(["p",true,3])", "invalid length 3, expected fewer elements in array"},
      {"{}", "missing field `portName`"},
      {R"({"isDfu":true})", "missing field `portName`"},
      {R"({"portName":"p"})", "missing field `isDfu`"},
      {R"({"portName":null,"isDfu":true})", "invalid type: null, expected a string"},
      {R"({"portName":"p","isDfu":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"portName":["p"],"isDfu":true})", "invalid type: sequence, expected a string"},
      {R"({"portName":"p","isDfu":{}})", "invalid type: map, expected a boolean"},
  };
  for (const auto& c : cases) {
    // parse throws on malformed text, so every input here must be valid JSON.
    const auto got = records::read_value<Port>(nlohmann::json::parse(c.input));
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error(), (records::Error{c.message, 0, 0})) << c.input;
  }
}

}  // namespace
