#include "zelk_serial/frame_reader.h"

#include <algorithm>
#include <array>
#include <string>

#include "zelk_serial/crc16.h"

namespace zelk {
namespace {

constexpr std::uint8_t sync_first = 0xFF;
constexpr std::uint8_t sync_second = 0x0F;
constexpr std::size_t header_size = 8;  // tag, flags, arg, length: the CRC's first bytes

using TimePoint = std::chrono::steady_clock::time_point;

// A timeout too long to add to the clock means no deadline at all.
TimePoint deadline_after(TimePoint start, std::uint64_t timeout_ms) {
  using std::chrono::milliseconds;
  const auto room = std::chrono::duration_cast<milliseconds>(TimePoint::max() - start).count();
  if (room < 0 || timeout_ms >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return start + milliseconds(static_cast<milliseconds::rep>(timeout_ms));
}

SerialError read_error(const std::string& text) {
  return SerialError::make(SerialErrorKind::ReadError, text);
}

// A failed read's ReadError: `what` names the read, and a port that went away says so.
SerialError read_error(std::string_view what, ReadFailure failure) {
  std::string text(what);
  if (failure == ReadFailure::PortGone) text += port_gone_suffix;
  return read_error(text);
}

template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, SerialError> read_field(ByteSource& source,
                                                                   TimePoint deadline,
                                                                   std::string_view failure) {
  std::array<std::uint8_t, N> bytes{};
  if (const auto read = source.read_exact_until(bytes, deadline); !read) {
    return std::unexpected(read_error(failure, read.error()));
  }
  return bytes;
}

std::expected<bool, ReadFailure> read_byte_is(ByteSource& source, std::uint8_t expected,
                                              TimePoint deadline = TimePoint::max()) {
  std::array<std::uint8_t, 1> byte{};
  if (const auto read = source.read_exact_until(byte, deadline); !read) {
    return std::unexpected(read.error());
  }
  return byte[0] == expected;
}

// One pass of the hunt: true when 0xFF 0x0F was read. The second byte is never reconsidered
// as a first one, so 0xFF 0xFF 0x0F is not a sync. Any failed read ends the pass; a port that
// went away ends the hunt, since no sync can come any more.
std::expected<bool, SerialError> sync_pass(ByteSource& source, TimePoint deadline) {
  for (const std::uint8_t expected : {sync_first, sync_second}) {
    const auto byte = read_byte_is(source, expected, deadline);
    if (!byte && byte.error() == ReadFailure::PortGone) {
      return std::unexpected(read_error("serial_expect_byte", byte.error()));
    }
    if (!byte || !*byte) return false;
  }
  return true;
}

}  // namespace

std::expected<bool, SerialError> serial_expect_byte(ByteSource& source, std::uint8_t expected) {
  const auto byte = read_byte_is(source, expected);
  if (byte) return *byte;
  if (byte.error() == ReadFailure::TimedOut) {
    return std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_byte"));
  }
  return std::unexpected(read_error("serial_expect_byte", byte.error()));
}

std::expected<Frame, SerialError> read_frame(ByteSource& source, std::uint64_t timeout_ms) {
  return read_frame(source, timeout_ms, [] { return std::chrono::steady_clock::now(); });
}

std::expected<Frame, SerialError> read_frame(ByteSource& source, std::uint64_t timeout_ms,
                                             const MonotonicClock& now) {
  return read_frame_by(source, timeout_ms, TimePoint::max(), now);
}

std::expected<Frame, SerialError> read_frame_by(ByteSource& source, std::uint64_t timeout_ms,
                                                TimePoint latest_end) {
  return read_frame_by(source, timeout_ms, latest_end,
                       [] { return std::chrono::steady_clock::now(); });
}

std::expected<Frame, SerialError> read_frame_by(ByteSource& source, std::uint64_t timeout_ms,
                                                TimePoint latest_end, const MonotonicClock& now) {
  const TimePoint deadline = deadline_after(now(), timeout_ms);
  // Each read may wait one read timeout for its bytes, so a frame that comes in pieces is read
  // whole wherever its sync fell; only the caller's end cuts the frame short, so a line that
  // drips a byte just before each read timeout holds the caller no longer than it allows.
  const TimePoint end = latest_end;
  for (;;) {
    if (now() > deadline) {
      return std::unexpected(SerialError::make(SerialErrorKind::Timeout, "serial_expect_sync"));
    }
    const auto synced = sync_pass(source, end);
    if (!synced) return std::unexpected(synced.error());
    if (*synced) break;
  }

  if (const auto padding = read_field<2>(source, end, "Error while skipping padding"); !padding) {
    return std::unexpected(padding.error());
  }
  const auto tag = read_field<2>(source, end, "Error while reading tag");
  if (!tag) return std::unexpected(tag.error());
  const auto flags_arg = read_field<2>(source, end, "Error while reading flags and arg");
  if (!flags_arg) return std::unexpected(flags_arg.error());
  const auto length = read_field<4>(source, end, "Error while reading length");
  if (!length) return std::unexpected(length.error());

  Frame frame;
  frame.tag = static_cast<std::uint16_t>((*tag)[0] | ((*tag)[1] << 8));
  frame.flags = (*flags_arg)[0];
  frame.arg = (*flags_arg)[1];
  frame.length = static_cast<std::uint32_t>((*length)[0]) |
                 (static_cast<std::uint32_t>((*length)[1]) << 8) |
                 (static_cast<std::uint32_t>((*length)[2]) << 16) |
                 (static_cast<std::uint32_t>((*length)[3]) << 24);
  if (frame.length > max_frame_payload) {
    return std::unexpected(read_error("Frame length " + std::to_string(frame.length) +
                                      " exceeds the limit of " + std::to_string(max_frame_payload) +
                                      " bytes"));
  }

  // The header goes in front of the payload so the CRC runs over one buffer as received.
  std::vector<std::uint8_t> received(header_size + frame.length);
  std::copy(tag->begin(), tag->end(), received.begin());
  std::copy(flags_arg->begin(), flags_arg->end(), received.begin() + 2);
  std::copy(length->begin(), length->end(), received.begin() + 4);
  if (frame.length > 0) {
    if (const auto read = source.read_exact_until(std::span(received).subspan(header_size), end);
        !read) {
      return std::unexpected(read_error("Error while reading payload", read.error()));
    }
  }
  frame.payload.assign(received.begin() + header_size, received.end());
  if ((frame.flags & frame_flag_crc) == 0) return frame;

  const auto crc_bytes = read_field<2>(source, end, "Error while reading crc");
  if (!crc_bytes) return std::unexpected(crc_bytes.error());
  const auto crc = static_cast<std::uint16_t>((*crc_bytes)[0] | ((*crc_bytes)[1] << 8));
  if (crc16_modbus(received) != crc) {
    return std::unexpected(SerialError{SerialErrorKind::InvalidCRC, std::nullopt});
  }
  frame.crc = crc;
  return frame;
}

}  // namespace zelk
