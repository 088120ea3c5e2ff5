#include "zelk_serial/discovery.h"

#include <set>
#include <string>
#include <string_view>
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

// " 1-3 1-4": where the found devices are plugged.
std::string paths_of(const std::vector<FoundDevice>& found) {
  std::string text;
  for (const auto& device : found) text += " " + *device.usb_path;
  return text;
}

// "the 2 new boot loaders at 1-3 1-4 are" / "the new boot loader at 1-3 is", for `noun` "new
// boot loader".
std::string the_ones_at(const std::vector<FoundDevice>& found, std::string_view noun) {
  if (found.size() == 1) return "the " + std::string(noun) + " at" + paths_of(found) + " is";
  return "the " + std::to_string(found.size()) + " " + std::string(noun) + "s at" +
         paths_of(found) + " are";
}

// Where a look may take a device at a new port path: the ports of the kind that `of_kind`
// passes, at port paths other than the board's and not held before, the first of each path (a
// composite device may show more than one serial port). The one such port, or why none is taken
// (empty when none came up). With `board_must_have_left`, only once no port is listed at the
// board's own path.
template <typename Kind>
std::expected<FoundDevice, std::string> one_new(const std::vector<ListedPort>& ports, Kind of_kind,
                                                const BoardTrail& trail, std::string_view what,
                                                bool board_must_have_left) {
  std::vector<FoundDevice> found;
  std::set<UsbPortPath> seen;
  bool board_listed = false;
  for (const auto& port : ports) {
    if (trail.at && port.usb_path == trail.at) board_listed = true;
    const auto identity = find_identity(port.vid, port.pid);
    if (!identity || !of_kind(*identity) || !port.usb_path || port.usb_path == trail.at) continue;
    if (trail.held_before && trail.held_before->contains(*port.usb_path)) continue;
    if (!seen.insert(*port.usb_path).second) continue;
    found.push_back(
        {DeviceInfo{identity->device_type, port.serial.value_or("-"), port.vid, port.pid},
         DevicePort{port.name, identity->is_dfu}, port.usb_path});
  }
  if (found.empty()) return std::unexpected(std::string());
  const std::string noun = "new " + std::string(what);
  if (!trail.held_before) {
    // Nothing is known to be new: every port held all along would pass for one.
    return std::unexpected(
        "the USB ports held when the step began could not be listed: cannot tell whether " +
        the_ones_at(found, what) + " new");
  }
  if (board_must_have_left && !trail.at) {
    return std::unexpected("the board's USB port is unknown: cannot tell whether " +
                           the_ones_at(found, noun) + " the board's");
  }
  if (board_must_have_left && board_listed) {
    return std::unexpected("the board is still at USB port " + *trail.at + ", so " +
                           the_ones_at(found, noun) + " not the board's");
  }
  if (found.size() == 1) return std::move(found.front());
  std::string text = trail.at ? "none at USB port " + *trail.at + ", the board's, and "
                              : std::string("the board's USB port is unknown, and ");
  text += std::to_string(found.size()) + " " + noun + "s at" + paths_of(found);
  return std::unexpected(text + ": cannot tell which one is the board's");
}

}  // namespace

std::expected<DevicePort, SerialError> get_dfu_port() {
  return first_dfu_port(std::nullopt);
}

std::expected<DevicePort, SerialError> get_dfu_port_at(const UsbPortPath& at) {
  return first_dfu_port(at);
}

std::expected<FoundDevice, std::string> new_dfu_port(const BoardTrail& trail) {
  const auto ports = list_usb_ports();
  if (!ports) return std::unexpected(std::string());
  return one_new(
      *ports, [](const UsbIdentity& identity) { return identity.is_dfu; }, trail, "boot loader",
      true);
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
  auto taken = one_new(
      *ports, [](const UsbIdentity&) { return true; }, trail, "controller", false);
  if (taken) return std::move(*taken);
  if (taken.error().empty()) {
    return std::unexpected(SerialError::make(SerialErrorKind::DeviceNotFound, "find_device"));
  }
  return std::unexpected(
      SerialError::make(SerialErrorKind::DeviceNotFound, "find_device: " + taken.error()));
}

}  // namespace zelk
