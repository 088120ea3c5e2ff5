#pragma once

// Where the frame reader takes its bytes from: the open serial port in the program, a byte buffer
// in tests and in the fuzzer.

#include <cstdint>
#include <expected>
#include <span>

namespace zelk {

// Why an exact read did not fill its buffer.
enum class ReadFailure : std::uint8_t {
  TimedOut,  // no byte arrived within the read timeout
  Failed,    // any other failure of the read
  PortGone,  // the port hung up or its device went away: no byte will come any more
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Fills `out` completely or fails; bytes read before a failure are consumed.
  [[nodiscard]] virtual std::expected<void, ReadFailure> read_exact(
      std::span<std::uint8_t> out) = 0;
};

}  // namespace zelk
