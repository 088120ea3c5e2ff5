#pragma once

// An owned file descriptor, and reads and writes on a descriptor that go on after a signal.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "os/io_error.h"

namespace os {

// An open file descriptor that is closed when it goes. -1 holds none.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { close(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

  // Closes now and answers close's result (0, or -1 with errno set): a delayed write error shows
  // here. Not retried on EINTR: Linux has released the descriptor by then.
  int close() noexcept;

 private:
  int fd_;
};

// One read of at most `buffer.size()` bytes, repeated while a signal interrupts it: the number of
// bytes read, 0 at the end of the stream.
[[nodiscard]] std::expected<std::size_t, IoError> read_some(int fd, std::span<std::byte> buffer);

// Everything up to the end of the stream.
[[nodiscard]] std::expected<std::string, IoError> read_to_end(int fd);

// All of `bytes`, over as many writes as the descriptor takes, repeated while a signal
// interrupts one.
[[nodiscard]] std::expected<void, IoError> write_all(int fd, std::span<const std::byte> bytes);

}  // namespace os
