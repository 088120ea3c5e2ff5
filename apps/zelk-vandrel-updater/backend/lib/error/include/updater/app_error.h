#pragma once

// The one error value of the back end's task commands, as the page receives it and as the
// diagnostic lines print it.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "zelk_serial/device_types.h"

namespace updater {

enum class AppErrorKind : std::uint8_t {
  DeviceNotFound = 0,
  _DeviceConfigurationError = 1,
  FirmwareFlashError = 2,
  FirmwareBinaryNotFound = 3,
  FirmwareSaveError = 4,
  FirmwareLoadError = 5,
  HttpRequestError = 6,
  InvalidHash = 7,
  ParsingError = 8,
  _SystemError = 9,
  Timeout = 10,
  _TLVReadError = 11,
  _TLVWriteError = 12,
};

struct AppErrorSketchData {
  std::uint16_t tag;
  std::uint8_t error;

  bool operator==(const AppErrorSketchData&) const = default;
};

struct AppError {
  AppErrorKind kind;
  std::optional<AppErrorSketchData> sketch_error;  // never filled by the back end
  std::optional<zelk::SerialError> serial_error;
  std::optional<std::string> message;

  // A failure carrying the device link's error unchanged, with an optional message of our own.
  [[nodiscard]] static AppError from_serial(AppErrorKind kind, zelk::SerialError cause,
                                            std::optional<std::string> message = std::nullopt) {
    return AppError{kind, std::nullopt, std::move(cause), std::move(message)};
  }
  // A failure described by a message alone.
  [[nodiscard]] static AppError with_message(AppErrorKind kind, std::string message) {
    return AppError{kind, std::nullopt, std::nullopt, std::move(message)};
  }

  bool operator==(const AppError&) const = default;
};

[[nodiscard]] std::string_view name(AppErrorKind kind);

// The value the page receives: all four keys, in alphabetical order, absent values as null.
[[nodiscard]] nlohmann::json to_json(const AppError& error);

// AppError { kind: Timeout, sketch_error: None, serial_error: None, message: Some("...") }
[[nodiscard]] std::string debug(const AppError& error);
// AppErrorSketchData { tag: 1, error: 2 }
[[nodiscard]] std::string debug(const AppErrorSketchData& data);

}  // namespace updater
