/*
 * Recognises and builds USB port paths made of a bus number, a dash, then dot-separated port
 * numbers, such as "1-2.3". A path is taken either from a sysfs path or from libusb's bus and port
 * numbers.
 */
#include "zelk_serial/usb_port_path.h"

#include <algorithm>
#include <cctype>

namespace zelk {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Every part must be a non-empty run of digits: "1-2.3" passes, while "1-", "1-2.", "usb1" and
// "1-2.3:1.0" fail.
bool is_usb_port_path(std::string_view name) {
  const auto dash = name.find('-');
  if (dash == std::string_view::npos || !all_digits(name.substr(0, dash))) return false;
  std::string_view ports = name.substr(dash + 1);
  for (;;) {
    const auto dot = ports.find('.');
    if (!all_digits(ports.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    ports.remove_prefix(dot + 1);
  }
}

// Checks components from the last one backwards, so the deepest port path wins:
// ".../1-2/1-2.3/1-2.3:1.0/tty" gives "1-2.3". A trailing slash only adds an empty name, which is
// skipped.
std::optional<UsbPortPath> usb_port_path_in(std::string_view sysfs_path) {
  while (!sysfs_path.empty()) {
    const auto slash = sysfs_path.rfind('/');
    const auto name = slash == std::string_view::npos ? sysfs_path : sysfs_path.substr(slash + 1);
    if (is_usb_port_path(name)) return UsbPortPath(name);
    if (slash == std::string_view::npos) break;
    sysfs_path = sysfs_path.substr(0, slash);
  }
  return std::nullopt;
}

// An empty port list has no port path, so nullopt is returned rather than a bare "N-".
std::optional<UsbPortPath> usb_port_path(int bus, std::span<const std::uint8_t> ports) {
  if (ports.empty()) return std::nullopt;
  UsbPortPath path = std::to_string(bus) + "-";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (i > 0) path += '.';
    path += std::to_string(ports[i]);
  }
  return path;
}

}  // namespace zelk
