#pragma once

// The controller's side of a simulated serial port: a thread on the port's pty master that plays
// a script of bytes, frames and silences, records how the program opened the port (baud rates,
// DTR raises, open and close times) and reacts to the 1200-baud touch by leaving the listing and
// letting its boot loader appear.
//
// A controller is data:
//   SerialController running(bed, bed.add_usb_serial({0x35D1, 0x0464, "SN1"}),
//                            {.on_open = {send_hex("01 02 03 04 05 06")},  // a reply on each open
//                             .touch = TouchReaction::enter_boot_loader(300ms)});
//   SerialController setup(bed, port, {.on_start = {await_open(), frame({.tag = 9, .arg = 16}),
//                                                   silence(100ms), frame({.tag = 9, .arg =
//                                                   17})}});
// The controller must not outlive its testbed. Once its port has left the bus (touch or
// unplug()), read what it saw from sessions(), not from the port.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "devsim/testbed.h"

namespace devsim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A frame as the controller puts it on the wire. The overrides make broken frames.
struct FrameSpec {
  std::uint16_t tag = 0;
  std::uint8_t flags = 0x01;  // bit 0: a CRC follows
  std::uint8_t arg = 0;
  std::vector<std::uint8_t> payload;
  std::array<std::uint8_t, 2> padding{0x00, 0x00};
  std::optional<std::uint32_t> declared_length;  // sent instead of the payload's size
  std::optional<std::uint16_t> crc;              // sent instead of the right CRC
};

// The frame's bytes: sync, padding, tag, flags, arg, length, payload and (flags bit 0) the CRC.
[[nodiscard]] std::vector<std::uint8_t> encode_frame(const FrameSpec& frame);

// One step of a script.
struct SendBytes {
  std::vector<std::uint8_t> bytes;
};
struct Silence {
  milliseconds duration;
};
struct AwaitOpen {};  // until the program holds the port open
using ScriptStep = std::variant<SendBytes, Silence, AwaitOpen>;
using Script = std::vector<ScriptStep>;

// Builders for the steps.
[[nodiscard]] ScriptStep send(std::vector<std::uint8_t> bytes);
[[nodiscard]] ScriptStep send_hex(std::string_view hex);  // "ff 0f 00"
[[nodiscard]] ScriptStep frame(const FrameSpec& spec);
[[nodiscard]] ScriptStep cut_frame(const FrameSpec& spec, std::size_t bytes_sent);
[[nodiscard]] ScriptStep bad_crc_frame(FrameSpec spec);
// `count` bytes that never hold 0xFF, so they can never pass for a sync.
[[nodiscard]] ScriptStep noise(std::size_t count, unsigned seed = 1);
[[nodiscard]] ScriptStep silence(milliseconds duration);
[[nodiscard]] ScriptStep await_open();

// What the controller does when the program touches its port at 1200 baud and closes it.
struct TouchReaction {
  enum class Kind { Ignore, EnterBootLoader };
  enum class From { Close, Touch };  // what the delay counts from: the close, or 1200 seen

  Kind kind = Kind::Ignore;
  From from = From::Close;
  milliseconds delay{0};
  // Makes the boot loader's device; by default a 0x2341:0x0364 USB serial port on the USB port
  // of the touched one (on a new one while the touched port is still listed). Called with the
  // controller's lock held.
  std::function<std::shared_ptr<SerialPortSim>(Testbed&)> make_boot_loader;

  [[nodiscard]] static TouchReaction ignore() { return {}; }
  [[nodiscard]] static TouchReaction enter_boot_loader(milliseconds delay,
                                                       From from = From::Close) {
    return {Kind::EnterBootLoader, from, delay, {}};
  }
};

struct ControllerScript {
  Script on_start;  // played once, from the start
  Script on_open;   // played at each open of the port, after what on_start still has to play
  TouchReaction touch;
};

// One open of the port by the program, as the controller saw it.
struct PortSession {
  Clock::time_point opened;
  std::optional<Clock::time_point> closed;
  std::optional<Clock::time_point> first_1200;  // when the line was first seen at 1200 baud
  std::set<int> baud_rates;                     // every rate seen while open
  int dtr_raises = 0;                           // DTR raises the program made while open
};

class SerialController {
 public:
  SerialController(Testbed& bed, std::shared_ptr<SerialPortSim> port, ControllerScript script);
  ~SerialController();
  SerialController(const SerialController&) = delete;
  SerialController& operator=(const SerialController&) = delete;

  // Queues more steps after what is still to play.
  void play(Script steps);
  // Waits until every queued step has been played.
  bool wait_played(milliseconds timeout);

  [[nodiscard]] std::vector<PortSession> sessions() const;
  // Waits until the program has closed the port `count` times in all.
  bool wait_closed(std::size_t count, milliseconds timeout);
  // Bytes the program wrote to the port (the host should never write).
  [[nodiscard]] std::vector<std::uint8_t> received() const;

  // Unplugs the controlled port. A controlled port must leave the bus this way, not through
  // Testbed::remove, since the controller's thread watches it.
  void unplug();
  // The port left the listing: after the touch, or unplugged.
  [[nodiscard]] bool left_listing() const;
  // The boot loader's port once it appeared, with when it appeared.
  [[nodiscard]] std::shared_ptr<SerialPortSim> boot_loader() const;
  [[nodiscard]] std::optional<Clock::time_point> boot_loader_listed_at() const;

 private:
  void run();
  void watch_line(Clock::time_point now, bool hung_up);
  void advance_script(Clock::time_point now);
  void react_to_touch(Clock::time_point now);

  Testbed& bed_;
  std::shared_ptr<SerialPortSim> port_;
  TouchReaction touch_;
  Script on_open_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ScriptStep> queue_;
  std::size_t next_step_ = 0;
  std::size_t sent_in_step_ = 0;
  std::optional<Clock::time_point> silence_until_;
  std::vector<PortSession> sessions_;
  bool open_ = false;
  bool live_ = false;  // the open has been seen on the line, not only counted
  int opens_seen_ = 0;
  int dtr_raises_at_open_ = 0;
  std::vector<std::uint8_t> received_;
  bool left_ = false;
  std::optional<Clock::time_point> boot_loader_due_;
  std::shared_ptr<SerialPortSim> boot_loader_;
  std::optional<Clock::time_point> boot_loader_at_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace devsim
