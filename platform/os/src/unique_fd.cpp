/*
 * Closes an owned descriptor and wraps read and write in loops that retry after EINTR and report
 * other failures as IoError. read_to_end gathers reads until end of stream, and write_all keeps
 * going after partial writes.
 */
#include "os/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace os {

int UniqueFd::close() noexcept {
  // The field is set to -1 before the close, so a second call returns 0 and cannot close a number
  // reused in the meantime.
  return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0;
}

std::expected<std::size_t, IoError> read_some(int fd, std::span<std::byte> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<std::string, IoError> read_to_end(int fd) {
  std::string out;
  std::byte block[8192];
  for (;;) {
    auto got = read_some(fd, block);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    out.append(reinterpret_cast<const char*>(block), *got);
  }
}

std::expected<void, IoError> write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::last_os_error());
    }
    // A write that takes nothing would be retried for ever.
    if (put == 0) {
      return std::unexpected(IoError::custom(IoErrorKind::Other, "failed to write whole buffer"));
    }
    // A partial write advances the span: with 10 bytes and 4 taken, 6 are left for the next round.
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace os
