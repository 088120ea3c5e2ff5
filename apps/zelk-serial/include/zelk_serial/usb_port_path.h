#pragma once

// Where a USB device is plugged, as the kernel names it: the bus number, a dash, then the port
// numbers from the root hub down, joined by dots ("1-4", "2-1.3"). A board keeps its port path
// when it restarts into its boot loader and back; two boards attached at once never share one.
// It is what ties a board's serial port to its DFU device and to its later restarts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelk {

using UsbPortPath = std::string;

// Whether `name` is a port path (a USB device's sysfs folder name, not an interface "1-4:1.0"
// nor a root hub "usb1").
[[nodiscard]] bool is_usb_port_path(std::string_view name);

// The port path of the USB device a sysfs path lies under: the nearest folder from the end
// whose name is a port path ("../../devices/usb1/1-4/1-4:1.0/tty/ttyACM0" gives "1-4").
[[nodiscard]] std::optional<UsbPortPath> usb_port_path_in(std::string_view sysfs_path);

// The port path of a bus number and libusb's port numbers; nothing for a root hub (no ports).
[[nodiscard]] std::optional<UsbPortPath> usb_port_path(int bus,
                                                       std::span<const std::uint8_t> ports);

}  // namespace zelk
