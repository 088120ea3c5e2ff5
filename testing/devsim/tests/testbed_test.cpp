#include "devsim/testbed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(Testbed, PortsAppearInSysfsAndDev) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  EXPECT_EQ(port->dev_node(), "/dev/ttyACM0");
  EXPECT_TRUE(std::filesystem::exists("/sys/class/tty/ttyACM0"));
  EXPECT_GE(port->master_fd(), 0);
  bed.remove(port);
  EXPECT_FALSE(std::filesystem::exists("/sys/class/tty/ttyACM0"));
  EXPECT_EQ(port->open_count(), 0);
  EXPECT_FALSE(port->modem_lines().dtr);
}

TEST(Testbed, ModemLineIoctlsAreAnsweredAndRecorded) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, std::nullopt});
  const int fd = ::open(port->dev_node().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  int bits = TIOCM_DTR;
  ASSERT_EQ(::ioctl(fd, TIOCMBIS, &bits), 0);
  int got = 0;
  ASSERT_EQ(::ioctl(fd, TIOCMGET, &got), 0);
  EXPECT_TRUE(got & TIOCM_DTR);
  EXPECT_FALSE(got & TIOCM_RTS);
  ::close(fd);
  const auto lines = port->modem_lines();
  EXPECT_TRUE(lines.dtr);
  EXPECT_FALSE(lines.rts);
  EXPECT_EQ(lines.dtr_raises, 1);
}

}  // namespace

namespace {

TEST(Testbed, PortsAreListedInTheOrderTheyWereAdded) {
  devsim::Testbed bed;
  std::vector<std::string> added;
  for (int i = 0; i < 6; ++i) {
    auto port = i == 2 ? bed.add_pci_serial() : bed.add_usb_serial({0x35D1, 0x0464, "S"});
    added.push_back(port->dev_node().substr(5));
  }
  EXPECT_EQ(bed.listing_order(), added);
}

}  // namespace
