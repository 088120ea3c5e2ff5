#pragma once

// The records the device link hands to its callers, their JSON forms and their debug texts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zelk {

enum class DeviceType : std::uint8_t {
  Unknown = 0,  // the boot loader
  Krell = 1,
  Dovan = 2,
  Sarvo = 3,
  Vandrel = 4,
};

struct DeviceInfo {
  DeviceType device_type;
  std::string serial;  // "-" when the port reports no USB serial number
  std::uint16_t vid;
  std::uint16_t pid;

  bool operator==(const DeviceInfo&) const = default;
};

struct DevicePort {
  std::string port_name;
  bool is_dfu;

  bool operator==(const DevicePort&) const = default;
};

enum class SerialErrorKind : std::uint8_t {
  BootModeFail = 0,
  DeviceNotFound = 1,
  FirmwareBinaryNotFound = 2,
  FirmwreUploadError = 3,
  InvalidCRC = 4,
  InvalidLength = 5,
  ReadError = 6,
  Timeout = 7,
  UsbError = 8,
  WriteError = 9,
};

struct SerialError {
  SerialErrorKind kind;
  std::optional<std::string> message;

  // A failure of `kind` whose message is `text`.
  [[nodiscard]] static SerialError make(SerialErrorKind kind, std::string_view text) {
    return SerialError{kind, std::string(text)};
  }

  bool operator==(const SerialError&) const = default;
};

[[nodiscard]] std::string_view name(DeviceType type);
[[nodiscard]] std::string_view name(SerialErrorKind kind);

// JSON in declared field order.
[[nodiscard]] nlohmann::ordered_json to_json(const DeviceInfo& info);
[[nodiscard]] nlohmann::ordered_json to_json(const DevicePort& port);
[[nodiscard]] nlohmann::ordered_json to_json(const SerialError& error);

// SerialError { kind: ReadError, message: Some("serial_expect_byte") }
[[nodiscard]] std::string debug(const SerialError& error);

}  // namespace zelk
