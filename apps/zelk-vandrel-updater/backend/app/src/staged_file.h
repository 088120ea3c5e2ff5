#pragma once

// A new version of a file, written beside it under a temporary name ".<name>.XXXXXX" and moved
// over it only once it is complete and checked, so that a failed download or write never
// destroys the good copy. The temporary file's lock (flock) is held from its creation until it is
// moved or removed: that is how a clean-up in any process tells a live one from a dead run's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/io_error.h"
#include "os/unique_fd.h"

namespace updater {

class StagedFile {
 public:
  // Creates an empty temporary file in the directory of `target`, its lock held (where the file
  // system keeps locks).
  [[nodiscard]] static std::expected<StagedFile, os::IoError> create(std::filesystem::path target);

  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~StagedFile();

  [[nodiscard]] const std::filesystem::path& path() const { return temp_; }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

  // Appends `bytes`, handed to the system `block` bytes at a time.
  [[nodiscard]] std::expected<void, os::IoError> write(std::span<const std::uint8_t> bytes,
                                                       std::size_t block);

  // Flushes to disk: every error of the content shows here, before any commit. The descriptor
  // stays open, keeping the lock, until the commit or the removal.
  [[nodiscard]] std::expected<void, os::IoError> finish();

  // Renames the finished file over the target (a link there is replaced, never followed).
  [[nodiscard]] std::expected<void, os::IoError> commit();

  // Leaves the finished file for a journal to place: it is no longer removed when this object
  // goes, which should live until the file is placed.
  void release();

 private:
  StagedFile(os::UniqueFd fd, std::filesystem::path temp, std::filesystem::path target)
      : fd_(std::move(fd)), temp_(std::move(temp)), target_(std::move(target)) {}

  os::UniqueFd fd_;
  std::filesystem::path temp_;
  std::filesystem::path target_;
  bool committed_ = false;
};

// The name of the file that a temporary named `name` is staged for: "fw.bin" for
// ".fw.bin.XXXXXX", the last six letters or digits. Nothing when `name` has not that shape.
[[nodiscard]] std::optional<std::string_view> staged_target(std::string_view name);

// Whether `name` has the shape of a temporary file.
[[nodiscard]] bool is_staged_name(std::string_view name);

// The path of a temporary for `target`, beside it, with the six X that mkostemp or mkdtemp
// replace.
[[nodiscard]] std::string staged_pattern(const std::filesystem::path& target);

// Removes the temporary files that an earlier run left in `dir` (a run ended before its clean-up,
// e.g. by closing the window mid-download): regular files named ".<name>.XXXXXX" whose lock it can
// take, so none that a StagedFile of any process holds. Where the file system refuses locks none
// is removed. Nothing else is touched; failures are ignored.
void remove_stale_staged_files(const std::filesystem::path& dir);

}  // namespace updater
