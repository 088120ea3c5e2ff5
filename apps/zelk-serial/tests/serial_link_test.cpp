// The serial link and the frame reader over a real libserialport port on the simulated controller.

#include "zelk_serial/serial_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "devsim/serial_controller.h"
#include "devsim/thread_cpu.h"

namespace zelk {
namespace {

using namespace std::chrono_literals;
using devsim::await_open;
using devsim::Clock;
using devsim::FrameSpec;
using std::chrono::milliseconds;

const FrameSpec progress{.tag = 9, .flags = 0x01, .arg = 17};

SerialError error(SerialErrorKind kind, const char* text) {
  return SerialError::make(kind, text);
}

// One running controller on the bus, playing `script`.
class SerialLink : public ::testing::Test {
 protected:
  void attach(devsim::Script script) {
    port_ = bed_.add_usb_serial({0x35D1, 0x0464, "SN1"});
    controller_ = std::make_unique<devsim::SerialController>(
        bed_, port_, devsim::ControllerScript{.on_start = std::move(script)});
  }

  SerialPort open(std::uint64_t read_timeout_ms) {
    auto port = serial_open(read_timeout_ms);
    EXPECT_TRUE(port.has_value()) << (port ? "" : debug(port.error()));
    return std::move(port.value());
  }

  devsim::Testbed bed_;
  std::shared_ptr<devsim::SerialPortSim> port_;
  std::unique_ptr<devsim::SerialController> controller_;
};

TEST_F(SerialLink, OpensAt9600WithDtrRaisedAndRtsLow) {
  attach({});
  {
    auto port = open(100);
    EXPECT_EQ(port.name(), "/dev/ttyACM0");
    const auto lines = port_->modem_lines();
    EXPECT_TRUE(lines.dtr);
    EXPECT_FALSE(lines.rts);
    // The library restates the open's DTR once; serial_open raises it.
    EXPECT_EQ(lines.dtr_raises, 2);
  }
  ASSERT_TRUE(controller_->wait_closed(1, 1s));
  EXPECT_TRUE(controller_->sessions()[0].baud_rates.contains(9600));
  EXPECT_TRUE(controller_->received().empty());
}

TEST_F(SerialLink, NoControllerIsFindDeviceFailure) {
  bed_.add_usb_serial({0x35D1, 0x0364, "SN1"});  // not one of the family
  EXPECT_EQ(serial_open(100).error(),
            error(SerialErrorKind::DeviceNotFound, "serial_open,find_device"));
}

TEST_F(SerialLink, OpensTheBootLoaderWhenItIsTheOnlyOne) {
  auto loader = bed_.add_usb_serial({0x2341, 0x0364, std::nullopt});
  EXPECT_EQ(open(100).name(), loader->dev_node());
}

TEST_F(SerialLink, SecondOpenFailsWhileTheFirstIsHeld) {
  attach({});
  // Tests run as root, where the tty's own exclusive mode does not hold.
  std::cout << "running as uid " << ::geteuid() << "\n";
  {
    auto first = open(100);
    EXPECT_EQ(serial_open(100).error(),
              error(SerialErrorKind::DeviceNotFound, "serial_open,sp_open"));
    EXPECT_EQ(SerialPort::open(first.name(), {1200, 10}).error().text, "Device or resource busy");
  }
  EXPECT_TRUE(serial_open(100).has_value());
}

TEST_F(SerialLink, MovedPortClosesOnce) {
  attach({});
  auto first = open(100);
  SerialPort moved = std::move(first);
  first = std::move(moved);
  EXPECT_FALSE(serial_open(100).has_value());
  { SerialPort last = std::move(first); }
  EXPECT_TRUE(serial_open(100).has_value());
}

// Opened where the trail leads, the trail moves on to the opened port: its path, and what is held
// now. Where several new boards came up, discovery's text is kept and the trail stays.
TEST_F(SerialLink, OpenFollowingABoardMovesItsTrail) {
  auto before = bed_.add_usb_serial({0x2341, 0x0364, "BEFORE"});
  BoardTrail trail{"1-99", listed_port_paths()};
  auto fresh = bed_.add_usb_serial({0x35D1, 0x0464, "NEW"});
  {
    auto port = serial_open_following(100, trail, Look::OrTheOneNew);
    ASSERT_TRUE(port) << debug(port.error());
    EXPECT_EQ(port->name(), fresh->dev_node());
  }
  EXPECT_EQ(trail.at, fresh->bus_port());
  EXPECT_EQ(trail.held_before, (std::set<UsbPortPath>{before->bus_port(), fresh->bus_port()}));

  bed_.remove(fresh);
  auto one = bed_.add_usb_serial({0x35D1, 0x0464, "ONE"});
  auto two = bed_.add_usb_serial({0x35D1, 0x0464, "TWO"});
  const auto stayed = trail;
  const std::set<UsbPortPath> new_paths{one->bus_port(), two->bus_port()};
  EXPECT_EQ(
      serial_open_following(100, trail, Look::OrTheOneNew).error(),
      SerialError::make(SerialErrorKind::DeviceNotFound,
                        "serial_open,find_device: none at USB port " + *stayed.at +
                            ", the board's, and 2 new controllers at " + *new_paths.begin() + " " +
                            *new_paths.rbegin() + ": cannot tell which one is the board's"));
  EXPECT_EQ(trail.at, stayed.at);
  EXPECT_EQ(trail.held_before, stayed.held_before);
}

TEST_F(SerialLink, ExpectByte) {
  attach({await_open(), devsim::send_hex("42 43")});
  auto port = open(200);
  EXPECT_EQ(serial_expect_byte(port, 0x42), true);
  EXPECT_EQ(serial_expect_byte(port, 0x42), false);
  EXPECT_EQ(serial_expect_byte(port, 0x42),
            std::unexpected(error(SerialErrorKind::Timeout, "serial_expect_byte")));
}

TEST_F(SerialLink, ZeroReadTimeoutReturnsAtOnce) {
  attach({});
  auto port = open(0);
  const auto start = Clock::now();
  std::array<std::uint8_t, 1> byte{};
  EXPECT_EQ(port.read_exact(byte), std::unexpected(ReadFailure::TimedOut));
  EXPECT_LT(Clock::now() - start, 100ms);
}

TEST_F(SerialLink, SyncAtTheStartWithEmptyPayloadAndCrc) {
  attach({await_open(), devsim::frame(progress)});
  auto port = open(500);
  const auto frame = read_frame(port, 250);
  ASSERT_TRUE(frame) << debug(frame.error());
  EXPECT_EQ(*frame, (Frame{9, 0x01, 17, 0, {}, 0xB37D}));
}

TEST_F(SerialLink, FfFfSyncIsMissedAndZeroFfSyncFound) {
  attach({await_open(), devsim::send_hex("ff"), devsim::frame({.tag = 1, .arg = 1}),
          devsim::send_hex("00"), devsim::frame({.tag = 2, .arg = 2})});
  auto port = open(200);
  const auto frame = read_frame(port, 1000);
  ASSERT_TRUE(frame) << debug(frame.error());
  EXPECT_EQ(frame->tag, 2);
  EXPECT_EQ(frame->arg, 2);
}

TEST_F(SerialLink, FrameWithoutCrcLeavesTheNextBytes) {
  attach({await_open(), devsim::frame({.tag = 7, .flags = 0x00, .arg = 3, .payload = {1, 2}}),
          devsim::send_hex("aa 55")});
  auto port = open(500);
  const auto frame = read_frame(port, 250);
  ASSERT_TRUE(frame) << debug(frame.error());
  EXPECT_EQ(*frame, (Frame{7, 0x00, 3, 2, {1, 2}, std::nullopt}));
  EXPECT_EQ(serial_expect_byte(port, 0xAA), true);
  EXPECT_EQ(serial_expect_byte(port, 0x55), true);
}

TEST_F(SerialLink, OtherFlagBitsAreIgnored) {
  attach({await_open(), devsim::frame({.tag = 9, .flags = 0x81, .arg = 33, .payload = {5}}),
          devsim::frame({.tag = 9, .flags = 0xFE, .arg = 34, .payload = {6}}),
          devsim::send_hex("77")});
  auto port = open(500);
  const auto with_crc = read_frame(port, 250);
  ASSERT_TRUE(with_crc) << debug(with_crc.error());
  EXPECT_EQ(with_crc->flags, 0x81);
  EXPECT_TRUE(with_crc->crc.has_value());
  const auto without_crc = read_frame(port, 250);
  ASSERT_TRUE(without_crc) << debug(without_crc.error());
  EXPECT_EQ(*without_crc, (Frame{9, 0xFE, 34, 1, {6}, std::nullopt}));
  EXPECT_EQ(serial_expect_byte(port, 0x77), true);
}

TEST_F(SerialLink, CrcMismatchIsInvalidCrcWithNullMessage) {
  attach({await_open(), devsim::bad_crc_frame({.tag = 9, .arg = 17, .payload = {1, 2, 3}}),
          devsim::frame({.tag = 9, .arg = 18})});
  auto port = open(500);
  const auto bad = read_frame(port, 250);
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_json(bad.error()).dump(), R"({"kind":"InvalidCRC","message":null})");
  // The port stays usable.
  EXPECT_EQ(read_frame(port, 250).value().arg, 18);
}

TEST_F(SerialLink, NoisyLineBetweenFrames) {
  attach({await_open(), devsim::noise(300), devsim::frame({.tag = 9, .arg = 32}),
          devsim::noise(50, 7),
          devsim::cut_frame({.tag = 9, .arg = 99, .payload = {1, 2, 3, 4}}, 14)});
  auto port = open(150);
  EXPECT_EQ(read_frame(port, 1000).value().arg, 32);
  // The cut-off frame waits one read timeout for its payload; the next frame is then found.
  EXPECT_EQ(read_frame(port, 1000),
            std::unexpected(error(SerialErrorKind::ReadError, "Error while reading payload")));
  controller_->play({devsim::noise(20, 3), devsim::frame({.tag = 9, .arg = 33})});
  EXPECT_EQ(read_frame(port, 1000).value().arg, 33);
}

TEST_F(SerialLink, SilenceTimesOutAfterAboutOneReadTimeout) {
  attach({});
  auto port = open(300);
  const auto start = Clock::now();
  EXPECT_EQ(read_frame(port, 100),
            std::unexpected(error(SerialErrorKind::Timeout, "serial_expect_sync")));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 900ms);  // one read, not a second one after the deadline
}

TEST_F(SerialLink, ZeroTimeoutFailsWithoutARead) {
  attach({await_open(), devsim::frame(progress)});
  auto port = open(500);
  ASSERT_TRUE(controller_->wait_played(1s));
  EXPECT_EQ(read_frame(port, 0),
            std::unexpected(error(SerialErrorKind::Timeout, "serial_expect_sync")));
  // Nothing was consumed: the whole frame is still there.
  EXPECT_TRUE(read_frame(port, 250).has_value());
}

TEST_F(SerialLink, StopRightAfterASync) {
  attach({await_open(), devsim::send_hex("ff 0f")});
  auto port = open(200);
  const auto start = Clock::now();
  EXPECT_EQ(read_frame(port, 250),
            std::unexpected(error(SerialErrorKind::ReadError, "Error while skipping padding")));
  EXPECT_GE(Clock::now() - start, 200ms);
}

// A healthy setup program at the installation's timings (frame reads of 250 ms on a port with a
// read timeout of 3000 ms) whose frame comes in two pieces, the second within one read timeout of
// the first: read whole wherever its sync falls in the first read's window, the largest frame
// allowed included.
TEST_F(SerialLink, FrameInPiecesIsReadWholeWhereverItsSyncFalls) {
  struct Case {
    const char* what;
    milliseconds sync_after;  // from the open, that is from the start of the read
    std::size_t payload;
    milliseconds pause;  // between the header and the payload
  };
  for (const auto& c : {Case{"sync late, short pause", 2900ms, 4, 400ms},
                        Case{"sync earlier, longer pause", 2300ms, 4, 1000ms},
                        Case{"largest frame", 2500ms, max_frame_payload, 900ms}}) {
    SCOPED_TRACE(c.what);
    const FrameSpec spec{
        .tag = 9, .arg = 33, .payload = std::vector<std::uint8_t>(c.payload, 0x5A)};
    auto bytes = devsim::encode_frame(spec);
    const std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + 12);
    bytes.erase(bytes.begin(), bytes.begin() + 12);
    attach({await_open(), devsim::silence(c.sync_after), devsim::send(header),
            devsim::silence(c.pause), devsim::send(std::move(bytes))});
    {
      auto port = open(3000);
      const auto frame = read_frame(port, 250);
      EXPECT_TRUE(frame) << debug(frame.error());
      if (frame) {
        EXPECT_EQ(frame->arg, 33);
        EXPECT_EQ(frame->payload, spec.payload);
        EXPECT_TRUE(frame->crc.has_value());
      }
    }
    controller_.reset();
    bed_.remove(port_);
  }
}

// A line that drips a byte just within each read timeout, after the sync or after the length:
// the frame read ends at the end its caller gives, with the ReadError of the field it was reading.
TEST_F(SerialLink, DrippingLineCannotStretchAFrameReadPastTheCallersEnd) {
  struct Case {
    const char* what;
    std::size_t header_bytes;  // of the frame's, sent at once
    const char* error;
  };
  for (const auto& c : {Case{"after the sync", 2, "Error while skipping padding"},
                        Case{"after the length", 12, "Error while reading payload"}}) {
    SCOPED_TRACE(c.what);
    devsim::Script script{
        await_open(),
        devsim::cut_frame({.tag = 9, .arg = 33, .declared_length = 32}, c.header_bytes)};
    for (int i = 0; i < 32; ++i) {
      script.push_back(devsim::silence(400ms));
      script.push_back(devsim::send({0x55}));
    }
    attach(std::move(script));
    const auto start = Clock::now();
    {
      auto port = open(500);
      EXPECT_EQ(read_frame_by(port, 250, start + 750ms),
                std::unexpected(error(SerialErrorKind::ReadError, c.error)));
    }
    const auto took = Clock::now() - start;
    std::cout << c.what << ": ended after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_GE(took, 700ms);
    EXPECT_LT(took, 2500ms);  // 750 ms, and room for a loaded machine; the drip lasts 12.8 s
    controller_.reset();
    bed_.remove(port_);
  }
}

TEST_F(SerialLink, OversizedDeclaredLengthIsRefusedWithoutWaiting) {
  attach({await_open(), devsim::frame({.tag = 9, .flags = 0x00, .declared_length = 0xFFFFFFFF})});
  auto port = open(3000);
  const auto start = Clock::now();
  EXPECT_EQ(read_frame(port, 250),
            std::unexpected(error(SerialErrorKind::ReadError,
                                  "Frame length 4294967295 exceeds the limit of 1048576 bytes")));
  EXPECT_LT(Clock::now() - start, 1000ms);  // no wait for a payload that would never fit
}

// The controller's port unplugged while a read waits on it: a ReadError that says so, after the
// read timeout as on a silent line, and with next to no CPU spent on the dead line.
TEST_F(SerialLink, PortThatWentAwayIsAPacedReadError) {
  struct Case {
    const char* what;
    devsim::Script script;
    bool frame;  // read_frame, else serial_expect_byte
    const char* message;
  };
  const Case cases[] = {
      {"byte", {}, false, "serial_expect_byte: the port went away"},
      {"sync hunt", {}, true, "serial_expect_byte: the port went away"},
      {"after the sync",
       {await_open(), devsim::send_hex("ff 0f 00 00")},
       true,
       "Error while reading tag: the port went away"},
  };
  constexpr auto read_timeout = 800ms;  // well past the unplug, even on a loaded machine
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    attach(c.script);
    auto port = open(read_timeout.count());
    ASSERT_TRUE(controller_->wait_played(1s));
    std::thread unplug([&] {
      std::this_thread::sleep_for(150ms);
      controller_->unplug();
    });
    // The first read meets the hang-up while it waits, the second one a port already gone.
    for (int read = 0; read < 2; ++read) {
      const auto start = Clock::now();
      const auto cpu_start = devsim::thread_cpu_time();
      std::optional<SerialError> failure;
      if (c.frame) {
        if (auto frame = read_frame(port, 250); !frame) failure = frame.error();
      } else if (auto byte = serial_expect_byte(port, 0xFF); !byte) {
        failure = byte.error();
      }
      const auto cpu = devsim::thread_cpu_time() - cpu_start;
      const auto waited = Clock::now() - start;
      ASSERT_TRUE(failure.has_value()) << read;
      // On a port already gone any read fails at its first byte.
      const char* message = read == 0 ? c.message : "serial_expect_byte: the port went away";
      EXPECT_EQ(debug(*failure), debug(error(SerialErrorKind::ReadError, message))) << read;
      EXPECT_GE(waited, read_timeout - 20ms) << read;
      EXPECT_LT(waited, 2 * read_timeout) << read;
      EXPECT_LT(cpu, waited / 20) << read << ": " << cpu.count() << " ns of CPU";
    }
    unplug.join();
    EXPECT_TRUE(port.gone());
  }
}

}  // namespace
}  // namespace zelk
