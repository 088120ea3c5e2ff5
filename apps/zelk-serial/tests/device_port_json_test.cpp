/*
 * Checks that device_port_from_json accepts a port either as an object with portName and isDfu or
 * as a two-element array. It also checks that each rejected input yields one exact error message.
 */
#include "zelk_serial/device_port_json.h"

#include <gtest/gtest.h>

namespace {

using zelk::device_port_from_json;
using zelk::DevicePort;

// Object keys may come in any order, and unknown keys, however deeply nested, are ignored. The
// array form is positional: the name, then the flag.
TEST(DevicePortJson, ReadsObjectAndArrayForms) {
  EXPECT_EQ(
      device_port_from_json(nlohmann::json::parse(R"({"portName":"/dev/ttyACM0","isDfu":true})")),
      (DevicePort{"/dev/ttyACM0", true}));
  EXPECT_EQ(device_port_from_json(nlohmann::json::parse(
                R"({"portName":"COM3","isDfu":false,"other":{"deep":[1,null,"x"]}})")),
            (DevicePort{"COM3", false}));
  EXPECT_EQ(
      device_port_from_json(nlohmann::json::parse(R"({"other":7,"isDfu":false,"portName":"p"})")),
      (DevicePort{"p", false}));
  EXPECT_EQ(device_port_from_json(nlohmann::json::parse(R"(["COM3",true])")),
            (DevicePort{"COM3", true}));
}

// The array cases fix the order of the checks: [1,2,3] reports the first element's type, not its
// length, so types are checked before the too-long length. Field names are matched
// case-sensitively, so "portname" counts as missing.
TEST(DevicePortJson, EveryRefusalNamesWhatWasExpected) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      // Neither object nor array.
      {R"("COM3")", "invalid type: string \"COM3\", expected struct DevicePort"},
      {"7", "invalid type: integer `7`, expected struct DevicePort"},
      {"null", "invalid type: null, expected struct DevicePort"},
      {"true", "invalid type: boolean `true`, expected struct DevicePort"},
      // Array checks, in order: emptiness, first type, length one, second type, length above two.
      {"[]", "invalid length 0, expected struct DevicePort with 2 elements"},
      {"[1]", "invalid type: integer `1`, expected a string"},
      {"[1,2,3]", "invalid type: integer `1`, expected a string"},
      {R"(["COM3"])", "invalid length 1, expected struct DevicePort with 2 elements"},
      {R"(["COM3","yes",3])", "invalid type: string \"yes\", expected a boolean"},
      {R"(["COM3",true,3])", "invalid length 3, expected fewer elements in array"},
      {R"(["COM3",false,null,null])", "invalid length 4, expected fewer elements in array"},
      // Object fields.
      {R"({"portName":3,"isDfu":true})", "invalid type: integer `3`, expected a string"},
      {R"({"portName":null,"isDfu":true})", "invalid type: null, expected a string"},
      {R"({"portName":"p","isDfu":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"portName":"p","isDfu":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"isDfu":true})", "missing field `portName`"},
      {"{}", "missing field `portName`"},
      {R"({"portname":"p","isDfu":true})", "missing field `portName`"},
      {R"({"portName":"p"})", "missing field `isDfu`"},
  };
  // ASSERT_FALSE stops a case that unexpectedly parses before error() is read from a value.
  for (const auto& c : cases) {
    const auto got = device_port_from_json(nlohmann::json::parse(c.input));
    ASSERT_FALSE(got) << c.input;
    EXPECT_EQ(got.error(), c.message) << c.input;
  }
}

}  // namespace
