#include "zelk_serial/discovery.h"

#include <utility>

#include "port_listing.h"
#include "zelk_serial/identity.h"

namespace zelk {

std::expected<std::pair<DeviceInfo, DevicePort>, SerialError> find_device() {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "find_device,available_ports"));
  }
  for (const auto& port : *ports) {
    const auto identity = find_identity(port.vid, port.pid);
    if (!identity) continue;
    DeviceInfo info{identity->device_type, port.serial.value_or("-"), port.vid, port.pid};
    DevicePort device_port{port.name, identity->is_dfu};
    return std::pair{std::move(info), std::move(device_port)};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
}

std::expected<DevicePort, SerialError> get_dfu_port() {
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port,available_ports"));
  }
  for (const auto& port : *ports) {
    if (is_dfu_port(port.vid, port.pid)) return DevicePort{port.name, true};
  }
  return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "get_dfu_port"));
}

}  // namespace zelk
