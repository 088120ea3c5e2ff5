#pragma once

// An exclusive lock shared by every process that locks the same file (flock). It is held while
// the FileLock lives and goes with it, or with the process however that ends, so a process that
// was killed never leaves it taken.

#include <chrono>
#include <expected>
#include <filesystem>

#include "os/io_error.h"
#include "os/unique_fd.h"

namespace os {

class FileLock {
 public:
  // Opens the file at `path`, creating it empty when it is missing, and waits until this process
  // holds its lock, at most until `deadline`. A file this process may not write (another user's,
  // immutable, on a read-only mount) is opened for reading instead, which locks the same. Only a
  // plain file is used; a link at `path` is not followed. Errors:
  // - TimedOut, naming the path: another holder kept it past the deadline;
  // - Unsupported: no lock can be had here (the file can be opened neither way, a missing one
  //   cannot be created for want of space, inodes or quota, or the file system refuses locks, as
  //   a network home without a lock service does);
  // - any other kind: the path is unusable (missing folder, not a plain file).
  [[nodiscard]] static std::expected<FileLock, IoError> acquire(
      const std::filesystem::path& path, std::chrono::steady_clock::time_point deadline);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;  // closing it releases the lock
};

// One try, without waiting, at the exclusive lock of the open file description behind `fd`:
// true when it is now held (until every descriptor of that description is closed), false when
// another description holds it (another process's, or another open in this one), an error when
// the file system refuses locks.
[[nodiscard]] std::expected<bool, IoError> try_lock(int fd);

}  // namespace os
