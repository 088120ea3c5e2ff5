#pragma once

// Finding the controller among the computer's serial ports by USB identity. Every call lists the
// ports afresh; nothing is opened or kept.

#include <expected>
#include <optional>
#include <utility>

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

}  // namespace zelk
