#pragma once

// The controller's serial port: opened exclusively with fixed line settings, read with exact
// reads against the port's read timeout. The host never writes to it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "zelk_serial/board_trail.h"
#include "zelk_serial/byte_source.h"
#include "zelk_serial/device_types.h"
#include "zelk_serial/frame_reader.h"

struct sp_port;

namespace zelk {

// Line settings of one open: 8 data bits, no parity, 1 stop bit and no flow control always.
struct PortSettings {
  int baud_rate = 9600;
  std::uint64_t read_timeout_ms = 0;  // 0: a read returns at once with what is there
};

// Why opening a port failed: the library call that failed and the library's text for it.
struct PortOpenError {
  std::string step;  // e.g. "sp_open"
  std::string text;  // e.g. "No such file or directory"
};

// An open serial port, owned by one caller at a time; closed when released.
class SerialPort final : public ByteSource {
 public:
  // Opens `name` exclusively: while it is open, any other open of it fails, also for root.
  // RTS is left low; DTR keeps the state the open gives it.
  [[nodiscard]] static std::expected<SerialPort, PortOpenError> open(const std::string& name,
                                                                     const PortSettings& settings);

  SerialPort(SerialPort&& other) noexcept;
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort() override;

  // Each underlying read waits at most the read timeout for its next bytes; a wait that brings
  // none is TimedOut. On a port that has hung up (its device restarted or was unplugged) the
  // read is PortGone, and only once the read timeout has passed since the call: a caller that
  // reads again and again keeps the pace of a silent line instead of spinning.
  [[nodiscard]] std::expected<void, ReadFailure> read_exact(std::span<std::uint8_t> out) override;
  // The same, and no wait runs past `deadline`.
  [[nodiscard]] std::expected<void, ReadFailure> read_exact_until(
      std::span<std::uint8_t> out, std::chrono::steady_clock::time_point deadline) override;

  // Whether a read has found the port hung up; it stays so until the port is opened anew.
  [[nodiscard]] bool gone() const { return gone_; }

  // Raises DTR; false when the port refused.
  [[nodiscard]] bool raise_dtr();

  [[nodiscard]] const std::string& name() const { return name_; }

 private:
  SerialPort(sp_port* port, std::string name, std::uint64_t read_timeout_ms);
  void close();
  // Waits at most the read timeout, and never past `deadline`, for bytes and reads what is
  // there, at least one byte.
  [[nodiscard]] std::expected<std::size_t, ReadFailure> read_some(
      std::span<std::uint8_t> out, std::chrono::steady_clock::time_point deadline);

  sp_port* port_ = nullptr;
  std::string name_;
  unsigned read_timeout_ms_ = 0;
  bool gone_ = false;
};

// Opens the controller's port (the first one discovery finds) at 9600 8N1, no flow control, with
// `timeout_ms` as read timeout, and raises DTR.
[[nodiscard]] std::expected<SerialPort, SerialError> serial_open(std::uint64_t timeout_ms);
// The same for the board that `trail` leads to, as find_device_following takes it (the failures
// are the same; where several new boards came up, "serial_open,find_device: " and the text that
// says so). Once the port is open the trail moves on to it: its port path, and the paths held
// now, against which a later step tells what came up after the open.
[[nodiscard]] std::expected<SerialPort, SerialError> serial_open_following(std::uint64_t timeout_ms,
                                                                           BoardTrail& trail,
                                                                           Look look);

}  // namespace zelk
