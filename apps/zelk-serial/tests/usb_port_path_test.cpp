/*
 * Checks that a USB port path comes from the port folder holding the interface folder in a tty
 * device's link, skipping other folders, and that it can be built from a bus number and a chain of
 * ports; links without a USB port folder, a port folder missing its number, and empty input all
 * give nothing.
 */
#include "zelk_serial/usb_port_path.h"

#include <gtest/gtest.h>

#include <vector>

namespace zelk {
namespace {

TEST(UsbPortPath, FromTheTtysDeviceFolders) {
  const std::pair<const char*, std::optional<UsbPortPath>> cases[] = {
      {"../../devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/tty/ttyACM0", "1-4"},
      {"../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3/2-1.3:1.0/ttyUSB0/tty/ttyUSB0",
       "2-1.3"},
      {"../../devices/usb1/replug3/1-2/1-2:1.1/ttyACM5", "1-2"},
      {"../../devices/pnp0/00:04/tty/ttyS0", std::nullopt},
      {"../../devices/usb1/1-:1.0/ttyACM0", std::nullopt},
      {"", std::nullopt},
  };
  // The link is printed with any failure so the failing case can be told apart.
  for (const auto& [link, path] : cases) EXPECT_EQ(usb_port_path_in(link), path) << link;
}

TEST(UsbPortPath, FromBusAndPortNumbers) {
  EXPECT_EQ(usb_port_path(1, std::vector<std::uint8_t>{4}), "1-4");
  EXPECT_EQ(usb_port_path(2, std::vector<std::uint8_t>{1, 3, 12}), "2-1.3.12");
  EXPECT_EQ(usb_port_path(1, std::vector<std::uint8_t>{}), std::nullopt);  // the root hub
}

}  // namespace
}  // namespace zelk
