/*
 * Tests SerialController and frame encoding against a Testbed's simulated USB serial port. Each
 * test adds a port and builds a controller with a script or a touch reaction. It then opens the
 * node as a program would, or unplugs it, and checks the bytes read, the sessions recorded and
 * whether the port leaves the listing. open_line and read_some stand in for the program's side of
 * the line.
 */
#include "devsim/serial_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace devsim {
namespace {

using namespace std::chrono_literals;

// Reuses send_hex's parsing, so expected bytes are written the same way as scripts.
std::vector<std::uint8_t> hex(std::string_view text) {
  return std::get<SendBytes>(send_hex(text)).bytes;
}

// Opens the port as a program would, raw, at `baud`.
int open_line(const std::string& node, speed_t baud) {
  const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios line{};
  ::tcgetattr(fd, &line);
  ::cfmakeraw(&line);
  ::cfsetspeed(&line, baud);
  ::tcsetattr(fd, TCSANOW, &line);
  return fd;
}

std::vector<std::uint8_t> read_some(int fd, std::size_t count, int timeout_ms) {
  std::vector<std::uint8_t> out;
  // Stops once count bytes have arrived, a poll waits timeout_ms with nothing, or read returns 0
  // or an error; a short result means the line went quiet. Each read asks only for what remains,
  // so bytes meant for a later call stay unread.
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    std::uint8_t b[64];
    const ssize_t got = ::read(fd, b, std::min(sizeof b, count - out.size()));
    if (got <= 0) break;
    out.insert(out.end(), b, b + got);
  }
  return out;
}

// The expectations are fixed byte strings. Frames with flags 0 end without the two trailing bytes
// that flags 1 adds, bad_crc_frame differs in the first of those two, cut_frame keeps the first 5
// bytes, and noise never holds 0xFF.
TEST(EncodeFrame, WireLayout) {
  EXPECT_EQ(encode_frame({.tag = 9, .flags = 1, .arg = 17}),
            hex("ff 0f 00 00 09 00 01 11 00 00 00 00 7d b3"));
  EXPECT_EQ(encode_frame({.tag = 0x0102, .flags = 1, .arg = 5, .payload = {1, 2, 3}}),
            hex("ff 0f 00 00 02 01 01 05 03 00 00 00 01 02 03 b2 97"));
  EXPECT_EQ(encode_frame({.tag = 9, .flags = 0, .arg = 33}),
            hex("ff 0f 00 00 09 00 00 21 00 00 00 00"));
  EXPECT_EQ(encode_frame({.tag = 9, .flags = 0, .declared_length = 0xFFFFFFFF}),
            hex("ff 0f 00 00 09 00 00 00 ff ff ff ff"));
  const auto bad = std::get<SendBytes>(bad_crc_frame({.tag = 9, .arg = 17})).bytes;
  EXPECT_EQ(bad, hex("ff 0f 00 00 09 00 01 11 00 00 00 00 7c b3"));
  const auto cut = std::get<SendBytes>(cut_frame({.tag = 9, .arg = 17}, 5)).bytes;
  EXPECT_EQ(cut, hex("ff 0f 00 00 09"));
  const auto bytes = std::get<SendBytes>(noise(4096)).bytes;
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0xFF), 0);
}

// await_open holds the start script until the open. The 100 ms silence is checked with a 95 ms
// margin, and 9600 in the session comes from open_line's setting.
TEST(SerialController, PlaysItsScriptOnceThePortIsOpen) {
  Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  SerialController controller(
      bed, port,
      {.on_start = {await_open(), send_hex("01 02"), silence(100ms), frame({.tag = 9, .arg = 48})},
       .on_open = {send_hex("aa")}});
  const int fd = open_line(port->dev_node(), B9600);
  ASSERT_GE(fd, 0);
  const auto start = Clock::now();
  EXPECT_EQ(read_some(fd, 2, 1000), hex("01 02"));
  // 14 bytes, the size of WireLayout's payload-free frames that carry the two trailing bytes.
  EXPECT_EQ(read_some(fd, 14, 1000), encode_frame({.tag = 9, .arg = 48}));
  EXPECT_GE(Clock::now() - start, 95ms);
  // What every open plays comes after the rest of the start script.
  EXPECT_EQ(read_some(fd, 1, 1000), hex("aa"));
  EXPECT_TRUE(controller.wait_played(1s));
  ::close(fd);
  ASSERT_TRUE(controller.wait_closed(1, 1s));
  const auto sessions = controller.sessions();
  ASSERT_EQ(sessions.size(), 1U);
  EXPECT_TRUE(sessions[0].baud_rates.contains(9600));
  EXPECT_FALSE(sessions[0].first_1200);
  EXPECT_TRUE(controller.received().empty());
}

// Without await_open the script plays at once, so the bytes wait in the line and must still arrive
// intact, including 0d 0a and ff.
TEST(SerialController, BytesSentBeforeTheOpenArriveUnchanged) {
  Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  SerialController controller(bed, port, {.on_start = {send_hex("0d 0a 03 ff")}});
  ASSERT_TRUE(controller.wait_played(1s));
  // Opened without touching the line settings: umockdev's pty line is raw from the start.
  const int fd = ::open(port->dev_node().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_some(fd, 4, 1000), hex("0d 0a 03 ff"));
  ::close(fd);
  ASSERT_TRUE(controller.wait_closed(1, 1s));
  EXPECT_TRUE(controller.received().empty());  // nothing echoed back
}

// An open at 1200 baud followed by a close is the touch. After the 200 ms delay, ttyACM0 leaves
// and the boot loader appears as ttyACM1, listed at least that long after the close.
TEST(SerialController, TouchMakesTheBootLoaderAppear) {
  Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  SerialController controller(bed, port, {.touch = TouchReaction::enter_boot_loader(200ms)});
  const int fd = open_line(port->dev_node(), B1200);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(100ms);
  ::close(fd);
  ASSERT_TRUE(controller.wait_closed(1, 1s));
  const auto closed = *controller.sessions().at(0).closed;
  EXPECT_TRUE(controller.sessions()[0].first_1200.has_value());
  EXPECT_EQ(controller.sessions()[0].dtr_raises, 0);
  // Polls for up to 100 × 10 ms = 1 s.
  for (int i = 0; i < 100 && !controller.boot_loader(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(controller.boot_loader());
  EXPECT_TRUE(controller.left_listing());
  EXPECT_GE(*controller.boot_loader_listed_at() - closed, 200ms);
  EXPECT_FALSE(std::filesystem::exists("/sys/class/tty/ttyACM0"));
  EXPECT_EQ(controller.boot_loader()->dev_node(), "/dev/ttyACM1");
  EXPECT_TRUE(std::filesystem::exists("/sys/class/tty/ttyACM1"));
}

// Unplugged before any open, so await_open is never satisfied and the script never finishes.
TEST(SerialController, UnpluggedPortLeavesTheListing) {
  Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  SerialController controller(bed, port, {.on_start = {await_open(), send_hex("01")}});
  controller.unplug();
  EXPECT_TRUE(controller.left_listing());
  EXPECT_FALSE(std::filesystem::exists("/sys/class/tty/ttyACM0"));
  std::this_thread::sleep_for(20ms);  // the watch loop carries on without the port
  EXPECT_FALSE(controller.wait_played(10ms));
}

TEST(SerialController, IgnoredTouchKeepsTheDevice) {
  Testbed bed;
  auto port = bed.add_usb_serial({0x35D1, 0x0464, "SN1"});
  SerialController controller(bed, port, {.touch = TouchReaction::ignore()});
  const int fd = open_line(port->dev_node(), B1200);
  ASSERT_GE(fd, 0);
  std::this_thread::sleep_for(50ms);
  ::close(fd);
  ASSERT_TRUE(controller.wait_closed(1, 1s));
  // Leaves time for a delayed reaction to show, had the touch been taken.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(controller.boot_loader());
  EXPECT_FALSE(controller.left_listing());
  EXPECT_TRUE(std::filesystem::exists("/sys/class/tty/ttyACM0"));
}

}  // namespace
}  // namespace devsim
