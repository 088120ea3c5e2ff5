#include "staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace updater {

std::expected<StagedFile, os::IoError> StagedFile::create(std::filesystem::path target) {
  std::string leaf(".");
  leaf.append(target.filename().string());
  leaf.append(".XXXXXX");
  std::string pattern = (target.parent_path() / leaf).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(os::IoError::last_os_error());
  // mkostemp makes the file private; give it the usual mode of a file the user creates.
  ::fchmod(fd, 0644);
  return StagedFile(fd, std::move(pattern), std::move(target));
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(other.fd_),
      temp_(std::move(other.temp_)),
      target_(std::move(other.target_)),
      committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temp_.c_str());
}

std::expected<void, os::IoError> StagedFile::write(std::span<const std::uint8_t> bytes,
                                                   std::size_t block) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(block, bytes.size());
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd_, bytes.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os::IoError::last_os_error());
      }
      done += static_cast<std::size_t>(w);
    }
    bytes = bytes.subspan(n);
  }
  return {};
}

std::expected<void, os::IoError> StagedFile::commit() {
  if (::fsync(fd_) != 0) return std::unexpected(os::IoError::last_os_error());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return std::unexpected(os::IoError::last_os_error());
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return std::unexpected(os::IoError::last_os_error());
  }
  committed_ = true;
  return {};
}

}  // namespace updater
