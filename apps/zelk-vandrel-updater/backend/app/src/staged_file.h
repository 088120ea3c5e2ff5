#pragma once

// A new version of a file, written beside it under a temporary name and moved over it only once
// it is complete and checked, so that a failed download or write never destroys the good copy.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "os/io_error.h"

namespace updater {

class StagedFile {
 public:
  // Creates an empty temporary file in the directory of `target`.
  [[nodiscard]] static std::expected<StagedFile, os::IoError> create(std::filesystem::path target);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~StagedFile();

  [[nodiscard]] const std::filesystem::path& path() const { return temp_; }

  // Appends `bytes`, handed to the system `block` bytes at a time.
  [[nodiscard]] std::expected<void, os::IoError> write(std::span<const std::uint8_t> bytes,
                                                       std::size_t block);

  // Flushes to disk, closes and renames over the target.
  [[nodiscard]] std::expected<void, os::IoError> commit();

 private:
  StagedFile(int fd, std::filesystem::path temp, std::filesystem::path target)
      : fd_(fd), temp_(std::move(temp)), target_(std::move(target)) {}

  int fd_;
  std::filesystem::path temp_;
  std::filesystem::path target_;
  bool committed_ = false;
};

}  // namespace updater
