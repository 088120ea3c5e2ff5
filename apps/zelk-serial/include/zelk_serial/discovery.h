#pragma once

// Finding the controller among the computer's serial ports by USB identity. Every call lists the
// ports afresh; nothing is opened or kept.

#include <expected>
#include <optional>
#include <string>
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

// For the last look of the boot-mode wait (board_trail.h): the one listed boot loader at a port
// path new to `trail`, taken only once the touched board has left its own path (no port is
// listed there any more). Else why none is taken: empty where no boot loader came up elsewhere;
// else the text that says so, where the board is still at its path (it ignored the touch) or
// its path is unknown, where the ports held before could not be listed, or where several came
// up.
[[nodiscard]] std::expected<FoundDevice, std::string> new_dfu_port(const BoardTrail& trail);

// As find_device, for the board that `trail` leads to (board_trail.h): the first port at its
// path; else, given Look::OrTheOneNew, the one port at a new path. The failures are
// find_device's, and where a port came up elsewhere but none at the trail's path and it is not
// taken (several new ones, or the ports held before unknown), DeviceNotFound "find_device: " and
// the text that says so.
[[nodiscard]] std::expected<FoundDevice, SerialError> find_device_following(const BoardTrail& trail,
                                                                            Look look);

}  // namespace zelk
