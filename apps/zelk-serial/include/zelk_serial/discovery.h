#pragma once

// Finding the controller among the computer's serial ports by USB identity. Every call lists the
// ports afresh; nothing is opened or kept.

#include <expected>
#include <utility>

#include "zelk_serial/device_types.h"

namespace zelk {

// The first listed port whose USB identity is one of the family's five.
[[nodiscard]] std::expected<std::pair<DeviceInfo, DevicePort>, SerialError> find_device();

// The first listed port of the boot loader (0x2341:0x0364).
[[nodiscard]] std::expected<DevicePort, SerialError> get_dfu_port();

}  // namespace zelk
