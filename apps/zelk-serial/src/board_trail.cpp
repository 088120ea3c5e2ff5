#include "zelk_serial/board_trail.h"

#include "port_listing.h"

namespace zelk {

std::set<UsbPortPath> listed_port_paths() {
  std::set<UsbPortPath> paths;
  if (const auto ports = list_usb_ports()) {
    for (const auto& port : *ports) {
      if (port.usb_path) paths.insert(*port.usb_path);
    }
  }
  return paths;
}

std::string cannot_tell_text(const BoardTrail& trail, const std::set<UsbPortPath>& new_paths,
                             std::string_view what) {
  std::string text = trail.at ? "none at USB port " + *trail.at + ", the board's, and "
                              : std::string("the board's USB port is unknown, and ");
  text += std::to_string(new_paths.size()) + " new " + std::string(what) + " at";
  for (const auto& path : new_paths) text += " " + path;
  return text + ": cannot tell which one is the board's";
}

}  // namespace zelk
