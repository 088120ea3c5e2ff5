#include "os/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

#include "text/debug_format.h"

namespace os {

namespace {

// Not blocking: a named pipe put at the path must not hold the open.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

bool may_not_write(int code) {
  return code == EACCES || code == EPERM || code == EROFS;
}

// A missing lock file that cannot be created for want of room: no blocks, no inodes, no quota.
bool no_room(int code) {
  return code == ENOSPC || code == EDQUOT;
}

}  // namespace

std::expected<bool, IoError> try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR) return std::unexpected(IoError::last_os_error());
  }
}

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path,
                                                   std::chrono::steady_clock::time_point deadline) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0644));
  if (!fd.valid() && no_room(errno)) {
    const IoError full = IoError::last_os_error();
    return std::unexpected(
        IoError::custom(IoErrorKind::Unsupported,
                        "cannot create " + text::debug_quoted(path.string()) + ": " + full.text()));
  }
  if (!fd.valid() && may_not_write(errno)) {
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | kOpenFlags));
    if (!fd.valid() && (errno == EACCES || errno == EPERM)) {
      const IoError refused = IoError::last_os_error();
      return std::unexpected(IoError::custom(
          IoErrorKind::Unsupported,
          "cannot open " + text::debug_quoted(path.string()) + ": " + refused.text()));
    }
  }
  if (!fd.valid()) return std::unexpected(IoError::last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError::custom(
        IoErrorKind::InvalidInput, "not a regular file: " + text::debug_quoted(path.string())));
  }
  // flock has no time-out of its own: try, and wait a little longer each time another holder
  // keeps it, up to a tenth of a second between tries.
  auto pause = std::chrono::milliseconds(2);
  for (;;) {
    const auto held = try_lock(fd.get());
    if (!held) {
      return std::unexpected(
          IoError::custom(IoErrorKind::Unsupported, "the file system refuses to lock " +
                                                        text::debug_quoted(path.string()) + ": " +
                                                        held.error().text()));
    }
    if (*held) return FileLock(std::move(fd));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return std::unexpected(IoError::custom(
          IoErrorKind::TimedOut,
          "the lock on " + text::debug_quoted(path.string()) + " is still held elsewhere"));
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}

}  // namespace os
