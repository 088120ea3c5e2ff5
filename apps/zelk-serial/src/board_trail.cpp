/*
 * Snapshots the USB serial port listing: the port paths held at that moment, and where one named
 * port is plugged, so later looks can tell a board's new arrival from ports already there.
 */
#include "zelk_serial/board_trail.h"

#include <vector>

#include "port_listing.h"

namespace zelk {
namespace {

std::set<UsbPortPath> paths_of(const std::vector<ListedPort>& ports) {
  std::set<UsbPortPath> paths;
  for (const auto& port : ports) {
    if (port.usb_path) paths.insert(*port.usb_path);
  }
  return paths;
}

}  // namespace

std::optional<std::set<UsbPortPath>> listed_port_paths() {
  const auto ports = list_usb_ports();
  if (!ports) return std::nullopt;
  return paths_of(*ports);
}

BoardTrail trail_of_port(std::string_view port_name) {
  const auto ports = list_usb_ports();
  // A failed listing gives an empty trail, with no path and no held set.
  if (!ports) return {};
  BoardTrail trail{std::nullopt, paths_of(*ports)};
  for (const auto& port : *ports) {
    if (port.name == port_name) trail.at = port.usb_path;
  }
  return trail;
}

}  // namespace zelk
