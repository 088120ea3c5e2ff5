#pragma once

// Following one board through its restarts. A board comes back on the USB port path it is plugged
// into; behind a virtual hub (USB passthrough into a virtual machine, USB/IP) each enumeration
// may come up at another one. So a step that waits for the board looks where the board came up
// last for as long as it waits, and only where its wait ends without the board there does it
// take the one device of the awaited kind at a port path that no USB serial port held when the
// step began. Port paths, not port names, tell what is new: the kernel gives a freed name
// (ttyACM0) to the next device at once, while a path names where a device is plugged. Two or more
// new ones cannot be told apart: none is taken.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "zelk_serial/usb_port_path.h"

namespace zelk {

struct BoardTrail {
  std::optional<UsbPortPath> at;      // where the board came up last; nothing when unknown
  std::set<UsbPortPath> held_before;  // the USB serial ports' paths when the step began
};

// Whether a look may take a device at a new port path: only once the step's wait for the board
// at its own path is over.
enum class Look { OwnPathOnly, OrTheOneNew };

// The port paths of the USB serial ports listed now; none when the ports cannot be listed.
[[nodiscard]] std::set<UsbPortPath> listed_port_paths();

// Why no device was taken where `new_paths` (two or more) came up and none at the trail's path:
// "none at USB port 1-2, the board's, and 2 new boot loaders at 1-3 1-4: cannot tell which one
// is the board's", `what` naming the kind ("boot loaders").
[[nodiscard]] std::string cannot_tell_text(const BoardTrail& trail,
                                           const std::set<UsbPortPath>& new_paths,
                                           std::string_view what);

}  // namespace zelk
