/*
 * Tests the Testbed's simulated serial ports as a program sees them: nodes and sysfs entries that
 * appear and vanish, modem lines that follow the kernel's ioctls, a hang-up for holders when a
 * port is removed, and the listing order.
 */
#include "devsim/testbed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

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

TEST(Testbed, ModemLinesMoveAsTheKernelMovesThem) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, std::nullopt});
  const int fd = ::open(port->dev_node().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // The open raises both lines; the program's ioctls move them from there.
  int got = 0;
  ASSERT_EQ(::ioctl(fd, TIOCMGET, &got), 0);
  EXPECT_EQ(got & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
  // Setting DTR while it is already up changes nothing, so the whole test records three changes:
  // the open, this RTS drop, and the close.
  int bits = TIOCM_RTS;
  ASSERT_EQ(::ioctl(fd, TIOCMBIC, &bits), 0);
  bits = TIOCM_DTR;
  ASSERT_EQ(::ioctl(fd, TIOCMBIS, &bits), 0);
  ASSERT_EQ(::ioctl(fd, TIOCMGET, &got), 0);
  EXPECT_EQ(got & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR);
  EXPECT_TRUE(port->modem_lines().dtr);
  EXPECT_FALSE(port->modem_lines().rts);
  ::close(fd);
  // The close drops DTR (HUPCL); the simulator learns of it on its own thread.
  for (int i = 0; i < 200 && port->modem_lines().dtr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto lines = port->modem_lines();
  EXPECT_FALSE(lines.dtr);
  EXPECT_FALSE(lines.rts);
  // DTR rose only once, at the open.
  EXPECT_EQ(lines.dtr_raises, 1);
  ASSERT_EQ(lines.changes.size(), 3U);
  EXPECT_TRUE(lines.changes[0].dtr && lines.changes[0].rts);
  EXPECT_TRUE(lines.changes[1].dtr && !lines.changes[1].rts);
  EXPECT_TRUE(!lines.changes[2].dtr && !lines.changes[2].rts);
}

TEST(Testbed, RemovedPortHangsUpForWhoeverHoldsItOpen) {
  devsim::Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  // Non-blocking, so the zero-timeout poll can show that a silent line is not readable.
  const int fd = ::open(port->dev_node().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  pollfd watch{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&watch, 1, 0), 0) << "a live, silent line is not readable";
  // umockdev takes the open's connection on its own thread; a removal before that drops it, and
  // the preload then aborts the next read.
  for (int i = 0; i < 200 && port->open_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(port->open_count(), 1);
  bed.remove(port);
  // After the removal, the open handle gets POLLHUP and then reads EOF or EIO.
  ASSERT_EQ(::poll(&watch, 1, 1000), 1);
  EXPECT_TRUE(watch.revents & POLLHUP);
  char byte = 0;
  const ssize_t got = ::read(fd, &byte, 1);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << got << " " << errno;
  ::close(fd);
}

}  // namespace

namespace {

TEST(Testbed, PortsAreListedInTheOrderTheyWereAdded) {
  devsim::Testbed bed;
  std::vector<std::string> added;
  for (int i = 0; i < 6; ++i) {
    // The third port is a PCI serial port, so the order must hold across both kinds; substr(5)
    // drops "/dev/".
    auto port = i == 2 ? bed.add_pci_serial() : bed.add_usb_serial({0x35D1, 0x0464, "S"});
    added.push_back(port->dev_node().substr(5));
  }
  EXPECT_EQ(bed.listing_order(), added);
}

}  // namespace
