#include "zelk_serial/discovery.h"

#include <utility>

#include "port_listing.h"
#include "zelk_serial/identity.h"

namespace zelk {

std::expected<std::pair<DeviceInfo, DevicePort>, SerialError> find_device() {
  auto found = find_device_at(std::nullopt);
  if (!found) return std::unexpected(std::move(found.error()));
  return std::pair{std::move(found->info), std::move(found->port)};
}

std::expected<FoundDevice, SerialError> find_device_at(const std::optional<UsbPortPath>& at) {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "find_device,available_ports"));
  }
  for (const auto& port : *ports) {
    const auto identity = find_identity(port.vid, port.pid);
    if (!identity) continue;
    if (at && port.usb_path != at) continue;
    DeviceInfo info{identity->device_type, port.serial.value_or("-"), port.vid, port.pid};
    DevicePort device_port{port.name, identity->is_dfu};
    return FoundDevice{std::move(info), std::move(device_port), port.usb_path};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
}

namespace {

std::expected<DevicePort, SerialError> first_dfu_port(const std::optional<UsbPortPath>& at) {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port,available_ports"));
  }
  for (const auto& port : *ports) {
    if (!is_dfu_port(port.vid, port.pid)) continue;
    if (at && port.usb_path != at) continue;
    return DevicePort{port.name, true};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port"));
}

}  // namespace

std::expected<DevicePort, SerialError> get_dfu_port() {
  return first_dfu_port(std::nullopt);
}

std::expected<DevicePort, SerialError> get_dfu_port_at(const UsbPortPath& at) {
  return first_dfu_port(at);
}

}  // namespace zelk
