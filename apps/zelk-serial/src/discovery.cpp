#include "zelk_serial/discovery.h"

#include <set>
#include <utility>
#include <vector>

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

// The listed ports that pass `of_kind` at port paths not in `held_before`, the first of each path
// (a composite device may show more than one serial port).
template <typename Kind>
std::vector<FoundDevice> new_ports(const std::vector<ListedPort>& ports, Kind of_kind,
                                   const std::set<UsbPortPath>& held_before) {
  std::vector<FoundDevice> found;
  std::set<UsbPortPath> seen;
  for (const auto& port : ports) {
    const auto identity = find_identity(port.vid, port.pid);
    if (!identity || !of_kind(*identity) || !port.usb_path) continue;
    if (held_before.contains(*port.usb_path) || !seen.insert(*port.usb_path).second) continue;
    found.push_back(
        {DeviceInfo{identity->device_type, port.serial.value_or("-"), port.vid, port.pid},
         DevicePort{port.name, identity->is_dfu}, port.usb_path});
  }
  return found;
}

}  // namespace

std::expected<DevicePort, SerialError> get_dfu_port() {
  return first_dfu_port(std::nullopt);
}

std::expected<DevicePort, SerialError> get_dfu_port_at(const UsbPortPath& at) {
  return first_dfu_port(at);
}

std::vector<FoundDevice> new_dfu_ports(const std::set<UsbPortPath>& held_before) {
  const auto ports = list_usb_ports();
  if (!ports) return {};
  return new_ports(
      *ports, [](const UsbIdentity& identity) { return identity.is_dfu; }, held_before);
}

std::expected<FoundDevice, SerialError> find_device_following(const BoardTrail& trail, Look look) {
  if (trail.at) {
    auto own = find_device_at(trail.at);
    if (own || look == Look::OwnPathOnly) return own;
  } else if (look == Look::OwnPathOnly) {
    return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
  }
  const auto ports = list_usb_ports();
  if (!ports) {
    return std::unexpected(
        SerialError::make(SerialErrorKind::DeviceNotFound, "find_device,available_ports"));
  }
  auto fresh = new_ports(
      *ports, [](const UsbIdentity&) { return true; }, trail.held_before);
  if (fresh.size() == 1) return std::move(fresh.front());
  if (fresh.empty()) {
    return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
  }
  std::set<UsbPortPath> paths;
  for (const auto& device : fresh) paths.insert(*device.usb_path);
  return std::unexpected(
      SerialError::make(SerialErrorKind::DeviceNotFound,
                        "find_device: " + cannot_tell_text(trail, paths, "controllers")));
}

}  // namespace zelk
