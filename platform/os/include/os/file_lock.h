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
  // holds its lock, at most until `deadline`. Only a plain file is used; a link at `path` is not
  // followed. Past the deadline the error is of kind TimedOut and names the path.
  [[nodiscard]] static std::expected<FileLock, IoError> acquire(
      const std::filesystem::path& path, std::chrono::steady_clock::time_point deadline);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}

  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace os
