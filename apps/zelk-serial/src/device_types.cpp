/*
 * Gives the fixed text names of device types and serial error kinds, and builds the ordered JSON
 * and debug text that report devices, ports and errors. The JSON writers use these names rather
 * than enum numbers, and a DevicePort is written through the same record keys its reader uses, so
 * the two stay in step.
 */
#include "zelk_serial/device_types.h"

#include "device_port_record.h"
#include "json/write.h"
#include "text/debug_format.h"

namespace zelk {

std::string_view name(DeviceType type) {
  switch (type) {
    case DeviceType::Unknown:
      return "Unknown";
    case DeviceType::Krell:
      return "Krell";
    case DeviceType::Dovan:
      return "Dovan";
    case DeviceType::Sarvo:
      return "Sarvo";
    case DeviceType::Vandrel:
      return "Vandrel";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return "Unknown";
}

std::string_view name(SerialErrorKind kind) {
  switch (kind) {
    case SerialErrorKind::BootModeFail:
      return "BootModeFail";
    case SerialErrorKind::DeviceNotFound:
      return "DeviceNotFound";
    case SerialErrorKind::FirmwareBinaryNotFound:
      return "FirmwareBinaryNotFound";
    case SerialErrorKind::FirmwreUploadError:
      return "FirmwreUploadError";
    case SerialErrorKind::InvalidCRC:
      return "InvalidCRC";
    case SerialErrorKind::InvalidLength:
      return "InvalidLength";
    case SerialErrorKind::ReadError:
      return "ReadError";
    case SerialErrorKind::Timeout:
      return "Timeout";
    case SerialErrorKind::UsbError:
      return "UsbError";
    case SerialErrorKind::WriteError:
      return "WriteError";
  }
  // An unlisted kind is reported as ReadError.
  return "ReadError";
}

nlohmann::ordered_json to_json(const DeviceInfo& info) {
  nlohmann::ordered_json j;
  j["deviceType"] = name(info.device_type);
  j["serial"] = info.serial;
  j["vid"] = info.vid;
  j["pid"] = info.pid;
  return j;
}

nlohmann::ordered_json to_json(const DevicePort& port) {
  return records::to_value(port);
}

nlohmann::ordered_json to_json(const SerialError& error) {
  nlohmann::ordered_json j;
  j["kind"] = name(error.kind);
  // An absent message is written as null, so the key is always present.
  j["message"] = error.message ? nlohmann::ordered_json(*error.message) : nullptr;
  return j;
}

std::string debug(const SerialError& error) {
  return "SerialError { kind: " + std::string(name(error.kind)) +
         ", message: " + text::debug_option(error.message) + " }";
}

}  // namespace zelk
