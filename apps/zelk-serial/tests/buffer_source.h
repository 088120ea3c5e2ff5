#pragma once

// A byte source over a fixed buffer, for running the frame reader without a port. Running out of
// bytes behaves like a silent line: the read times out and the virtual clock moves on by one read
// timeout, so the sync hunt ends without real waiting.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "zelk_serial/byte_source.h"

namespace zelk::fakes {

class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::vector<std::uint8_t> bytes,
                        std::chrono::milliseconds read_timeout = std::chrono::milliseconds(100))
      : bytes_(std::move(bytes)), read_timeout_(read_timeout) {}

  std::expected<void, ReadFailure> read_exact(std::span<std::uint8_t> out) override {
    ++reads_;
    const std::size_t available = std::min(out.size(), bytes_.size() - position_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), available, out.begin());
    position_ += available;
    if (available < out.size()) {
      now_ += read_timeout_;
      return std::unexpected(ReadFailure::TimedOut);
    }
    return {};
  }

  [[nodiscard]] std::chrono::steady_clock::time_point now() const { return now_; }
  [[nodiscard]] std::size_t position() const { return position_; }
  [[nodiscard]] std::size_t reads() const { return reads_; }
  [[nodiscard]] bool exhausted() const { return position_ == bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::chrono::milliseconds read_timeout_;
  std::size_t position_ = 0;
  std::size_t reads_ = 0;
  std::chrono::steady_clock::time_point now_{};
};

}  // namespace zelk::fakes
