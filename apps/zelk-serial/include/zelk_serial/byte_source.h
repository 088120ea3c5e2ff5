#pragma once

// Where the frame reader takes its bytes from: the open serial port in the program, a byte buffer
// in tests and in the fuzzer.

#include <chrono>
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

  // As read_exact, but no wait runs past `deadline` (on the steady clock, or on the source's own
  // clock for a source that has one): once it has passed, what is not already there is TimedOut.
  // A device that sends a byte just before each read timeout cannot stretch the read.
  // A source that never waits (a buffer) has nothing to cut short.
  [[nodiscard]] virtual std::expected<void, ReadFailure> read_exact_until(
      std::span<std::uint8_t> out, std::chrono::steady_clock::time_point /*deadline*/) {
    return read_exact(out);
  }
};

}  // namespace zelk
