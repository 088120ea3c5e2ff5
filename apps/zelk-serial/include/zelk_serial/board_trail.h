#pragma once

// Following one board through its restarts. A board comes back on the USB port path it is plugged
// into; behind a virtual hub (USB passthrough into a virtual machine, USB/IP) each enumeration
// may come up at another one. So a step that waits for the board looks where the board came up
// last for as long as it waits, and only where its wait ends without the board there does it
// take the one device of the awaited kind at a port path that no USB serial port held when the
// step began. Port paths, not port names, tell what is new: the kernel gives a freed name
// (ttyACM0) to the next device at once, while a path names where a device is plugged. Two or more
// new ones cannot be told apart: none is taken. Nor is any where the ports could not be listed
// when the step began: then nothing is known to be new.

#include <optional>
#include <set>
#include <string_view>

#include "zelk_serial/usb_port_path.h"

namespace zelk {

struct BoardTrail {
  std::optional<UsbPortPath> at;  // where the board came up last; nothing when unknown
  // The USB serial ports' paths when the step began; nothing when they could not be listed.
  std::optional<std::set<UsbPortPath>> held_before;
};

// Whether a look may take a device at a new port path: only once the step's wait for the board
// at its own path is over.
enum class Look { OwnPathOnly, OrTheOneNew };

// The port paths of the USB serial ports listed now; nothing when the ports cannot be listed.
[[nodiscard]] std::optional<std::set<UsbPortPath>> listed_port_paths();

// The trail of the board whose serial port is `port_name`, from one listing of the ports now:
// the port's path and the paths held. Nothing of either when the ports cannot be listed.
[[nodiscard]] BoardTrail trail_of_port(std::string_view port_name);

}  // namespace zelk
