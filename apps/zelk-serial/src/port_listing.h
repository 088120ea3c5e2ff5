#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelk_serial/usb_port_path.h"

namespace zelk {

struct ListedPort {
  std::string name;
  std::uint16_t vid;
  std::uint16_t pid;
  std::optional<std::string> serial;
  std::optional<UsbPortPath> usb_path;  // where its USB device is plugged, when sysfs tells
};

// The system's USB serial ports in listing order, with their identities; ports of any other
// transport are left out, since they never match. Nothing when the ports cannot be listed.
[[nodiscard]] std::optional<std::vector<ListedPort>> list_usb_ports();

}  // namespace zelk
