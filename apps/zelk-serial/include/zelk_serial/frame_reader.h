#pragma once

// The controller's framed messages: the sync hunt, the header, the payload and the optional CRC,
// read from any byte source (the open serial port, or a buffer in tests and the fuzzer).

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "zelk_serial/byte_source.h"
#include "zelk_serial/device_types.h"

namespace zelk {

// One message from the controller. On the wire (little-endian): 0xFF 0x0F, 2 bytes of padding,
// tag (2), flags (1), arg (1), length (4), payload (length), then the CRC (2) when flags bit 0 is
// set. The CRC covers tag through payload.
struct Frame {
  std::uint16_t tag = 0;   // 9: the setup program's progress; `arg` then holds its status
  std::uint8_t flags = 0;  // bit 0: a CRC follows the payload; the other bits are carried only
  std::uint8_t arg = 0;
  std::uint32_t length = 0;
  std::vector<std::uint8_t> payload;  // exactly `length` bytes
  std::optional<std::uint16_t> crc;   // present when the frame carried a CRC and it matched

  bool operator==(const Frame&) const = default;
};

inline constexpr std::uint8_t frame_flag_crc = 0x01;

// Largest payload a frame may declare. The controller's messages are a few bytes long; a length
// field from a corrupted or hostile stream must not make the reader allocate gigabytes.
inline constexpr std::uint32_t max_frame_payload = 1U << 20;  // 1 MiB

// The monotonic clock the sync hunt tests its deadline against; replaceable so a buffer-backed
// source can run the hunt without real waiting.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Ends the text of every ReadError whose read found the port gone (hung up, unplugged).
inline constexpr std::string_view port_gone_suffix = ": the port went away";

// Reads one byte: whether it equals `expected`, or Timeout / ReadError "serial_expect_byte"
// (with port_gone_suffix when the port went away).
[[nodiscard]] std::expected<bool, SerialError> serial_expect_byte(ByteSource& source,
                                                                  std::uint8_t expected);

// Hunts for the sync until `timeout_ms` has passed (tested only at the start of each pass), then
// reads the rest of the frame. After the sync every failed read is a ReadError. A port that went
// away ends the hunt too, with serial_expect_byte's ReadError. Each read waits up to the
// source's read timeout for its next bytes, so a frame that arrives in pieces is read whole
// wherever its sync fell, and the hunt ends at most two read timeouts after its deadline.
[[nodiscard]] std::expected<Frame, SerialError> read_frame(ByteSource& source,
                                                           std::uint64_t timeout_ms);
[[nodiscard]] std::expected<Frame, SerialError> read_frame(ByteSource& source,
                                                           std::uint64_t timeout_ms,
                                                           const MonotonicClock& now);
// The same, and no wait runs past `latest_end`: a caller with a limit of its own gets its answer
// by then whatever the line sends (a byte just before each read timeout, a long payload), in the
// hunt as the Timeout, after the sync as the ReadError of the field it was reading.
[[nodiscard]] std::expected<Frame, SerialError> read_frame_by(
    ByteSource& source, std::uint64_t timeout_ms, std::chrono::steady_clock::time_point latest_end);
[[nodiscard]] std::expected<Frame, SerialError> read_frame_by(
    ByteSource& source, std::uint64_t timeout_ms, std::chrono::steady_clock::time_point latest_end,
    const MonotonicClock& now);

}  // namespace zelk
