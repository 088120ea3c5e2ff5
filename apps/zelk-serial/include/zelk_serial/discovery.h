#pragma once

// Finding the controller among the computer's serial ports by USB identity. Every call lists the
// ports afresh; nothing is opened or kept.

#include <expected>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "zelk_serial/board_trail.h"
#include "zelk_serial/device_types.h"
#include "zelk_serial/usb_port_path.h"

namespace zelk {

// The first listed port whose USB identity is one of the family's five.
[[nodiscard]] std::expected<std::pair<DeviceInfo, DevicePort>, SerialError> find_device();

// The first listed port of the boot loader (0x2341:0x0364).
[[nodiscard]] std::expected<DevicePort, SerialError> get_dfu_port();

// A found controller and where its USB device is plugged (nothing when the system does not say).
struct FoundDevice {
  DeviceInfo info;
  DevicePort port;
  std::optional<UsbPortPath> usb_path;
};

// As find_device, with the port path; given `at`, only a port of the board plugged there counts.
// The failures are find_device's.
[[nodiscard]] std::expected<FoundDevice, SerialError> find_device_at(
    const std::optional<UsbPortPath>& at);

// As get_dfu_port, only a boot loader plugged at `at` counts. The failures are get_dfu_port's.
[[nodiscard]] std::expected<DevicePort, SerialError> get_dfu_port_at(const UsbPortPath& at);

// The listed boot loaders at port paths not in `held_before` (board_trail.h), the first listed of
// each path; none when the ports cannot be listed.
[[nodiscard]] std::vector<FoundDevice> new_dfu_ports(const std::set<UsbPortPath>& held_before);

// As find_device, for the board that `trail` leads to (board_trail.h): the first port at its
// path; else, given Look::OrTheOneNew, the one port at a new path. The failures are
// find_device's, and where several new ones came up and none at the trail's path,
// DeviceNotFound "find_device: " and the text that says so.
[[nodiscard]] std::expected<FoundDevice, SerialError> find_device_following(const BoardTrail& trail,
                                                                            Look look);

}  // namespace zelk
