#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelk {

struct ListedPort {
  std::string name;
  std::uint16_t vid;
  std::uint16_t pid;
  std::optional<std::string> serial;
};

// The system's USB serial ports in listing order, with their identities; ports of any other
// transport are left out, since they never match. Nothing when the ports cannot be listed.
[[nodiscard]] std::optional<std::vector<ListedPort>> list_usb_ports();

}  // namespace zelk
