#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "os/file_lock.h"

namespace updater {

namespace {

constexpr std::size_t kRandomPart = 6;  // mkostemp's "XXXXXX"

// A clean-up elsewhere can take a new file's lock in the moment between its creation and its
// first lock, and remove it; a new name is tried then. It takes a clean-up at each try to fail.
constexpr int kCreateTries = 4;

}  // namespace

std::optional<std::string_view> staged_target(std::string_view name) {
  if (name.size() < 1 + 1 + 1 + kRandomPart || name.front() != '.') return std::nullopt;
  const std::string_view random = name.substr(name.size() - kRandomPart);
  if (name[name.size() - kRandomPart - 1] != '.' || !std::ranges::all_of(random, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
      })) {
    return std::nullopt;
  }
  return name.substr(1, name.size() - 1 - 1 - kRandomPart);
}

bool is_staged_name(std::string_view name) {
  return staged_target(name).has_value();
}

std::string staged_pattern(const std::filesystem::path& target) {
  std::string leaf(".");
  leaf.append(target.filename().string());
  leaf.push_back('.');
  leaf.append(kRandomPart, 'X');
  return (target.parent_path() / leaf).string();
}

std::expected<StagedFile, os::IoError> StagedFile::create(std::filesystem::path target) {
  const std::string shape = staged_pattern(target);
  for (int attempt = 1;; ++attempt) {
    std::string pattern = shape;
    os::UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(os::IoError::last_os_error());
    // mkostemp makes the file private; give it the usual mode of a file the user creates.
    ::fchmod(fd.get(), 0644);
    // Where locks are refused, a clean-up cannot take it either.
    const auto held = os::try_lock(fd.get());
    struct stat st {};
    const bool taken = (held && !*held) || ::fstat(fd.get(), &st) != 0 || st.st_nlink == 0;
    if (!taken) return StagedFile(std::move(fd), std::move(pattern), std::move(target));
    // The clean-up that holds it removes it.
    if (attempt == kCreateTries) {
      return std::unexpected(os::IoError::custom(
          os::IoErrorKind::ResourceBusy, "temporary files in the folder are being removed"));
    }
  }
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
  // Removed while its lock is still held, so that no clean-up meets it unlocked.
  if (!committed_) ::unlink(temp_.c_str());
  fd_.close();
}

std::expected<void, os::IoError> StagedFile::write(std::span<const std::uint8_t> bytes,
                                                   std::size_t block) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(block, bytes.size());
    if (auto put = os::write_all(fd_.get(), std::as_bytes(bytes.first(n))); !put) return put;
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, os::IoError> StagedFile::finish() {
  if (::fsync(fd_.get()) != 0) return std::unexpected(os::IoError::last_os_error());
  return {};
}

std::expected<void, os::IoError> StagedFile::commit() {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return std::unexpected(os::IoError::last_os_error());
  }
  committed_ = true;
  fd_.close();
  return {};
}

void StagedFile::release() {
  committed_ = true;
}

void remove_stale_staged_files(const std::filesystem::path& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!is_staged_name(path.filename().string())) continue;
    const os::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat opened {};
    if (!fd.valid() || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    const auto held = os::try_lock(fd.get());
    if (!held || !*held) continue;
    // Still the file under that name: it may have been removed, or moved into place, meanwhile.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
      continue;
    }
    ::unlink(path.c_str());
  }
}

}  // namespace updater
