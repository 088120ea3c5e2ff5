/*
 * Checks both renderings of AppError against literal expected texts. A table of errors, built
 * through the constructors and as plain aggregates, is paired with each error's exact JSON dump
 * and debug text. The kind names are then checked in enumerator order.
 */
#include "updater/app_error.h"

#include <gtest/gtest.h>

namespace {

using updater::AppError;
using updater::AppErrorKind;
using zelk::SerialError;
using zelk::SerialErrorKind;

TEST(AppError, JsonHasAllFourKeysInAlphabeticalOrder) {
  // The fourth case puts quotes and a backslash in the message, which both texts must escape. The
  // fifth fills every part, so its JSON shows sketchError as error 3 then tag 7, while the debug
  // text prints tag first.
  const struct {
    AppError error;
    std::string json;
    std::string debug;
  } cases[] = {
      {AppError::from_serial(AppErrorKind::DeviceNotFound,
                             SerialError::make(SerialErrorKind::DeviceNotFound, "find_device")),
       R"({"kind":"DeviceNotFound","message":null,"serialError":{"kind":"DeviceNotFound","message":"find_device"},"sketchError":null})",
       R"(AppError { kind: DeviceNotFound, sketch_error: None, serial_error: Some(SerialError { kind: DeviceNotFound, message: Some("find_device") }), message: None })"},
      {AppError::with_message(AppErrorKind::Timeout, "setup progress timed out"),
       R"({"kind":"Timeout","message":"setup progress timed out","serialError":null,"sketchError":null})",
       R"(AppError { kind: Timeout, sketch_error: None, serial_error: None, message: Some("setup progress timed out") })"},
      {AppError{AppErrorKind::_SystemError, std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"_SystemError","message":null,"serialError":null,"sketchError":null})",
       "AppError { kind: _SystemError, sketch_error: None, serial_error: None, message: None }"},
      {AppError::with_message(AppErrorKind::FirmwareBinaryNotFound, R"(at "C:\x")"),
       R"({"kind":"FirmwareBinaryNotFound","message":"at \"C:\\x\"","serialError":null,"sketchError":null})",
       R"(AppError { kind: FirmwareBinaryNotFound, sketch_error: None, serial_error: None, message: Some("at \"C:\\x\"") })"},
      {AppError{AppErrorKind::InvalidHash, updater::AppErrorSketchData{7, 3},
                SerialError{SerialErrorKind::InvalidCRC, std::nullopt}, std::nullopt},
       R"({"kind":"InvalidHash","message":null,"serialError":{"kind":"InvalidCRC","message":null},"sketchError":{"error":3,"tag":7}})",
       "AppError { kind: InvalidHash, sketch_error: Some(AppErrorSketchData { tag: 7, error: 3 }), "
       "serial_error: Some(SerialError { kind: InvalidCRC, message: None }), message: None }"},
  };
  for (const auto& c : cases) {
    // dump() with no indent gives the compact form, so the expected strings have no spaces between
    // keys and values.
    EXPECT_EQ(updater::to_json(c.error).dump(), c.json);
    // The debug text writes absent parts as None and present ones as Some(...), with strings in
    // quotes.
    EXPECT_EQ(updater::debug(c.error), c.debug);
  }
}

TEST(AppErrorKindNames, KeepTheirUnderscores) {
  const char* names[] = {"DeviceNotFound",
                         "_DeviceConfigurationError",
                         "FirmwareFlashError",
                         "FirmwareBinaryNotFound",
                         "FirmwareSaveError",
                         "FirmwareLoadError",
                         "HttpRequestError",
                         "InvalidHash",
                         "ParsingError",
                         "_SystemError",
                         "Timeout",
                         "_TLVReadError",
                         "_TLVWriteError"};
  // The cast assumes the enumerators run from 0 to 12 in this order, and 13 is the length of
  // names. Adding or reordering a kind without updating this list makes the check fail.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(updater::name(static_cast<AppErrorKind>(i)), names[i]);
}

}  // namespace
