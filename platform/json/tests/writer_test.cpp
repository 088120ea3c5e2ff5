/*
 * Tests writing records: to_value builds a JSON value with every field in declared order,
 * write_compact and write_pretty turn it into text or an Error, and debug_text gives the record
 * form.
 */
#include <gtest/gtest.h>

#include "json/record_debug.h"
#include "json/write.h"
#include "test_records.h"

namespace {

using testrec::Doc;
using testrec::Note;
using testrec::Port;

TEST(JsonWriter, WritesEveryFieldInDeclaredOrderAbsentAsNull) {
  const Doc doc{"1\"\\\n\x01è", std::nullopt, Port{"p", true}};
  EXPECT_EQ(records::write_compact(records::to_value(doc)),
            R"({"version":"1\"\\\n\u0001è","note":null,"port":{"portName":"p","isDfu":true}})");
  EXPECT_EQ(
      records::write_pretty(records::to_value(Doc{"1", Note{"a", std::nullopt}, Port{"p", false}})),
      "{\n  \"version\": \"1\",\n  \"note\": {\n    \"en\": \"a\",\n    \"it\": null\n  },\n"
      "  \"port\": {\n    \"portName\": \"p\",\n    \"isDfu\": false\n  }\n}");
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8) {
  // A 0xFF byte in a string makes writing fail. Only the mention of UTF-8 and the zero line are
  // checked, not the whole message.
  const auto got = records::write_pretty(records::to_value(Port{"\xFF", false}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().line, 0u);
  EXPECT_NE(got.error().message.find("UTF-8"), std::string::npos) << got.error().message;
}

TEST(JsonRecordDebug, NamesFieldsInDeclaredOrder) {
  EXPECT_EQ(
      records::debug_text(Doc{"1", Note{"a\"b", std::nullopt}, Port{"p", true}}),
      R"(Doc { version: "1", note: Some(Note { en: Some("a\"b"), it: None }), port: Port { portName: "p", isDfu: true } })");
  EXPECT_EQ(records::debug_text(Doc{"", std::nullopt, Port{}}),
            R"(Doc { version: "", note: None, port: Port { portName: "", isDfu: false } })");
}

}  // namespace
