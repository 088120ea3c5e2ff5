/*
 * Pins down the JSON and debug text of the device records and of the error type, and the name of
 * each error kind.
 */
#include "zelk_serial/device_types.h"

#include <gtest/gtest.h>

namespace {

using zelk::DeviceInfo;
using zelk::DevicePort;
using zelk::DeviceType;
using zelk::SerialError;
using zelk::SerialErrorKind;

// Keys come out in field order, not sorted, and the ids are written as decimal numbers: 0x35D1 is
// 13777 and 0x0464 is 1124.
TEST(DeviceRecords, JsonKeepsDeclaredOrder) {
  EXPECT_EQ(zelk::to_json(DeviceInfo{DeviceType::Vandrel, "-", 0x35D1, 0x0464}).dump(),
            R"({"deviceType":"Vandrel","serial":"-","vid":13777,"pid":1124})");
  EXPECT_EQ(zelk::to_json(DeviceInfo{DeviceType::Unknown, "A1", 0x2341, 0x0364}).dump(),
            R"({"deviceType":"Unknown","serial":"A1","vid":9025,"pid":868})");
  EXPECT_EQ(zelk::to_json(DevicePort{"/dev/ttyACM0", true}).dump(),
            R"({"portName":"/dev/ttyACM0","isDfu":true})");
}

// An absent message is JSON null in one form and None in the debug form. Quotes and newlines are
// escaped the same way in both.
TEST(SerialErrorRecord, JsonAndDebugForms) {
  const struct {
    SerialError error;
    std::string json;
    std::string debug;
  } cases[] = {
      {SerialError{SerialErrorKind::InvalidCRC, std::nullopt},
       R"({"kind":"InvalidCRC","message":null})",
       "SerialError { kind: InvalidCRC, message: None }"},
      {SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"),
       R"({"kind":"DeviceNotFound","message":"find_device"})",
       R"(SerialError { kind: DeviceNotFound, message: Some("find_device") })"},
      {SerialError::make(SerialErrorKind::FirmwreUploadError, "bad \"block\"\n"),
       R"({"kind":"FirmwreUploadError","message":"bad \"block\"\n"})",
       R"(SerialError { kind: FirmwreUploadError, message: Some("bad \"block\"\n") })"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zelk::to_json(c.error).dump(), c.json);
    EXPECT_EQ(zelk::debug(c.error), c.debug);
  }
}

TEST(SerialErrorKindNames, EveryKindHasItsName) {
  const char* names[] = {"BootModeFail",       "DeviceNotFound", "FirmwareBinaryNotFound",
                         "FirmwreUploadError", "InvalidCRC",     "InvalidLength",
                         "ReadError",          "Timeout",        "UsbError",
                         "WriteError"};
  // Casting 0 to 9 relies on the ten kinds being numbered consecutively from zero, in the order of
  // names.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(zelk::name(static_cast<SerialErrorKind>(i)), names[i]);
  }
}

}  // namespace
