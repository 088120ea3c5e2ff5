#pragma once

// Makes a file immutable (as chattr +i does) while alive: no process may open it for writing,
// root included, which a mode of 0444 does not stop. It needs CAP_LINUX_IMMUTABLE and a file
// system that keeps the flag (ext4, xfs, btrfs); `made()` says whether it took.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace testkit {

class ImmutableFile {
 public:
  explicit ImmutableFile(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    made_ = set(true);
  }
  ~ImmutableFile() {
    if (made_) set(false);
    if (fd_ >= 0) ::close(fd_);
  }
  ImmutableFile(const ImmutableFile&) = delete;

  [[nodiscard]] bool made() const { return made_; }

 private:
  bool set(bool on) const {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    return ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }

  int fd_;
  bool made_ = false;
};

}  // namespace testkit
